// The real program applies .dvx packages under Wine: listed beside .dvk ones,
// stored, zstd and delete entries applied exactly with their lines, and every
// refusal (a required delete's file missing, a damaged frame, a result that
// is not the table's) leaving the install root as it was, and a signed .dvx
// checked against the product's PublicKey before anything is decoded.
//   dvx_packages_e2e.exe <dravlek-update.exe> <status_hook.dll> <work>
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

#include "engine/MessageStrings.h"
#include "package/PackageWriter.h"
#include "tests/support/HandMadeDvx.h"
#include "tests/support/UpdaterProcess.h"
#include "tools/dvk/PackageSigner.h"
#include "tools/dvk/SigningKey.h"

namespace {

using Tree = std::map<std::string, std::string>;
const char kProduct[] = "Software\\DravlekE2E\\Product";
const Tree kOld = {{"a.dll", "old a"}, {"bin\\", "<dir>"}, {"keep.txt", "old"}, {"obsolete.txt", "to go"}};

std::string Line(int id, const std::string& name = "") {
    return LoggedLine(id, name);
}

void Prepare(const std::string& root, const std::string& folder) {
    RemoveTree(root);
    RemoveTree(folder);
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((root + "\\bin").c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const auto& [name, bytes] : kOld) WriteFileBytes(root + "\\" + name, bytes);
}



TEST(DvxPackagesTest, TheListShowsDvxPackagesBesideDvkOnes) {
    const std::string root = E2ePaths().work + "\\root", folder = E2ePaths().work + "\\list";
    Prepare(root, folder);
    const std::string dvx = HandMadeDvxBytes(kProduct, {Stored("a.dll", "new a")});
    ASSERT_FALSE(dvx.empty());
    WriteFileBytes(folder + "\\fix.dvx", dvx);
    WriteFileBytes(folder + "\\FIX2.DVX", dvx);
    WriteFileBytes(folder + "\\x.dvxz", dvx);
    WriteFileBytes(folder + "\\own.dvk", BuildPackageBytes("Correctif 2", kProduct, {{0, "b.txt", "b.txt", "new b"}}));
    UpdaterProcess run({E2ePaths().updater, "", E2ePaths().work}, folder, E2ePaths().work + "\\status.log");
    ASSERT_TRUE(run.Ready()) << run.Problem();
    EXPECT_EQ(run.Rows(), (std::vector<std::string>{"Correctif 2", "Test package", "Test package"}));
    run.Click(run.Item(IDCANCEL));
    EXPECT_TRUE(run.WaitForExit());
    EXPECT_EQ(ListTree(root), kOld);
}

TEST(DvxPackagesTest, QuietRunsApplyEveryKindOrChangeNothing) {
    const std::string big(20000, 'z');
    std::string corrupt = ZstdFrame(big);
    corrupt[corrupt.size() / 2] ^= 0x5A;
    HandEntry damaged = Zstd("bin\\big.bin", big);
    damaged.data = corrupt;
    HandEntry wrongHash = Stored("a.dll", "new a");
    wrongHash.wrongHash = true;
    const std::string damagedLine = Line(IDS_PACKAGE_DAMAGED);
    const struct {
        const char* why;
        std::vector<HandEntry> entries;
        DWORD exitCode;
        Tree root;
        std::vector<std::string> lines;
    } cases[] = {
        {"stored, zstd and delete entries",
         {Stored("a.dll", "new a"), Zstd("bin\\big.bin", big), Delete("obsolete.txt", kRequiredFlag),
          Delete("never.txt")},
         0,
         {{"a.dll", "new a"}, {"bin\\", "<dir>"}, {"bin\\big.bin", big}, {"keep.txt", "old"}},
         {Line(IDS_TESTING, "a.dll"), Line(IDS_TESTING, "bin\\big.bin"), Line(IDS_TESTING, "obsolete.txt"),
          Line(IDS_TESTING, "never.txt"), Line(IDS_EXTRACTING, "a.dll"), Line(IDS_EXTRACTING, "bin\\big.bin"),
          "Suppression du fichier : obsolete.txt", "Suppression du fichier : never.txt",
          Line(IDS_UPDATE_COMPLETE)}},
        {"a required delete whose file is missing",
         {Stored("a.dll", "new a"), Delete("never.txt", kRequiredFlag)},
         1603,
         kOld,
         {Line(IDS_TESTING, "a.dll"), Line(IDS_TESTING, "never.txt"),
          Line(IDS_REQUIRED_FILE_MISSING, "never.txt")}},
        {"a corrupted compressed stream",
         {Stored("a.dll", "new a"), damaged, Delete("obsolete.txt")},
         1603,
         kOld,
         {Line(IDS_TESTING, "a.dll"), Line(IDS_TESTING, "bin\\big.bin"), Line(IDS_TESTING, "obsolete.txt"),
          Line(IDS_EXTRACTING, "a.dll"), Line(IDS_EXTRACTING, "bin\\big.bin"), damagedLine}},
        {"a result whose hash is not the table's",
         {Delete("obsolete.txt"), wrongHash},
         1603,
         kOld,
         {Line(IDS_TESTING, "obsolete.txt"), Line(IDS_TESTING, "a.dll"), "Suppression du fichier : obsolete.txt",
          Line(IDS_EXTRACTING, "a.dll"), damagedLine}},
    };
    const std::string root = E2ePaths().work + "\\root", folder = E2ePaths().work + "\\quiet";
    for (const auto& c : cases) {
        Prepare(root, folder);
        const std::string bytes = HandMadeDvxBytes(kProduct, c.entries);
        ASSERT_FALSE(bytes.empty()) << c.why;
        // The content decides: the same bytes under a .dvk name apply alike.
        for (const char* name : {"fix.dvx", "fix.dvk"}) {
            Prepare(root, folder);
            WriteFileBytes(folder + "\\" + name, bytes);
            const std::string arguments = std::string("/quiet /log run.log ") + name;
            EXPECT_EQ(RunUntilExit(E2ePaths().updater, arguments, folder), c.exitCode) << c.why << ", " << name;
            EXPECT_EQ(ListTree(root), c.root) << c.why << ", " << name;
            EXPECT_EQ(LoggedStatusLines(folder + "\\run.log"), c.lines) << c.why << ", " << name;
        }
    }
}

// Written by "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256"; the
// product's PublicKey is its public half.
const char kPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgLBlVmeVTVioDjCwN\n"
    "+PGNIbr23VyQ2yjGOvx6gvgc6jqhRANCAAQB6kaTJ54MbSxC8UuYyrRoXkossFBB\n"
    "aK+JuCn1hSGfIbrzy88yBnHimxSaG37GuaQhYJuRPxvKE6knbJ2eHea5\n"
    "-----END PRIVATE KEY-----\n";
const char kPublicKey[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEAepGkyeeDG0sQvFLmMq0aF5KLLBQQWivibgp9YUhnyG688vPMgZx4psUmht+xrmkIWCbkT8b"
    "yhOpJ2ydnh3muQ==";

// The bytes followed by the trailer that signs them, as "dvk sign" writes it.
std::string Signed(const std::string& bytes) {
    const std::string path = E2ePaths().work + "\\signing.dvx";
    if (!WriteFileBytes(path, bytes) || !WriteFileBytes(E2ePaths().work + "\\key.pem", kPrivateKey)) return "";
    SigningKey key;
    std::string error;
    std::ostringstream trailer;
    if (!key.Load(E2ePaths().work + "\\key.pem", error) ||
        !AppendSignature(path, static_cast<std::int64_t>(bytes.size()), false, trailer, key, error)) {
        return "";
    }
    return bytes + trailer.str();
}

TEST(DvxPackagesTest, ASignedDvxIsCheckedBeforeAnythingIsDecoded) {
    const std::string big(30000, 'q');
    const std::string good = Signed(HandMadeDvxBytes(kProduct, {Zstd("a.dll", big), Delete("obsolete.txt")}));
    ASSERT_FALSE(good.empty());
    std::string altered = good;
    altered[altered.size() - 137 - 5] ^= 0x01;  // inside the frame, which ends the data
    const std::string checking = Line(IDS_CHECKING_SIGNATURE);
    const struct {
        const char* why;
        std::string bytes;
        DWORD exitCode;
        Tree root;
        std::vector<std::string> lines;
    } cases[] = {
        {"signed by the product's key", good, 0, {{"a.dll", big}, {"bin\\", "<dir>"}, {"keep.txt", "old"}},
         {checking, Line(IDS_TESTING, "a.dll"), Line(IDS_TESTING, "obsolete.txt"), Line(IDS_EXTRACTING, "a.dll"),
          "Suppression du fichier : obsolete.txt", Line(IDS_UPDATE_COMPLETE)}},
        {"a compressed byte changed after signing", altered, 1603, kOld, {checking, Line(IDS_PACKAGE_DAMAGED)}},
        {"unsigned", HandMadeDvxBytes(kProduct, {Zstd("a.dll", big)}), 1603, kOld, {Line(IDS_NOT_SIGNED)}},
    };
    UniqueRegistryKey product;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, nullptr, 0, KEY_SET_VALUE, nullptr, product.Put(),
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(product.Get(), "PublicKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(kPublicKey),
                             sizeof kPublicKey),
              ERROR_SUCCESS);
    const std::string root = E2ePaths().work + "\\root", folder = E2ePaths().work + "\\signed";
    for (const auto& c : cases) {
        Prepare(root, folder);
        WriteFileBytes(folder + "\\fix.dvx", c.bytes);
        EXPECT_EQ(RunUntilExit(E2ePaths().updater, "/quiet /log run.log fix.dvx", folder), c.exitCode) << c.why;
        EXPECT_EQ(ListTree(root), c.root) << c.why;
        EXPECT_EQ(LoggedStatusLines(folder + "\\run.log"), c.lines) << c.why;
    }
    RegDeleteValueA(product.Get(), "PublicKey");
}

}  // namespace
