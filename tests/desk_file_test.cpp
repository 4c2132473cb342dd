// The desk's files in a shared temp folder: nothing is ever written through a link that
// someone planted, nothing hangs on a FIFO, a stale or foreign folder is refused, and a
// folder swapped by name after it was opened is never the one read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "desk_at.hpp"
#include "desk_folder.hpp"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Three bytes with no terminating zero, so sizeof kBytes is 3, and the file written reads back as
// "new".
const unsigned char kBytes[] = {'n', 'e', 'w'};

// Each test gets its own root holding the desk folder and, beside it, a victim file; links planted
// in the desk point at the victim, and its text staying "someone else's file" shows nothing was
// written through them.
class DeskFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's own name makes the root, so one test cannot see another's files.
        root_ = fs::temp_directory_path() /
                (std::string("desk-file-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        folder_ = root_ / "desk";
        PointDeskAt(folder_);
        // Only the root exists at this point, so Open must create the desk folder that the tests
        // later plant into.
        ASSERT_TRUE(desk::Folder::Open().Usable());
        victim_ = root_ / "victim";
        std::ofstream(victim_) << "someone else's file";
    }
    void TearDown() override { fs::remove_all(root_); }

    // A link planted in the desk folder, to the victim.
    fs::path Plant(const char* name) {
        std::error_code error;
        fs::create_symlink(victim_, folder_ / name, error);
        // An empty path means the system would not make the link, and the callers then skip rather
        // than fail.
        return error ? fs::path() : folder_ / name;
    }

    fs::path root_, folder_, victim_;
};

TEST_F(DeskFileTest, NeverWritesOrReadsThroughAPlantedLink) {
    // Both links are planted before Open, so the folder opened already holds them.
    if (Plant("desk.trace").empty() || Plant("port1.faults").empty()) GTEST_SKIP() << "links cannot be made here";
    const desk::Folder folder = desk::Folder::Open();
    std::uintmax_t size = 0;
    EXPECT_FALSE(folder.Append("desk.trace", "a trace line\n", size));
    EXPECT_EQ(folder.Read("port1.faults", 1024).status, desk::FileRead::NotRegular);
    EXPECT_FALSE(folder.HasRegularFile("port1.faults"));
    std::unique_ptr<desk::FileLock> lock;
    // Locking must refuse the planted link: its step names the file, and its remedy asks for the
    // file's removal.
    const format::Result<desk::LockResult> locked = folder.Lock("desk.trace", lock);
    ASSERT_FALSE(locked.Done());
    EXPECT_NE(locked.Why().step.find("desk.trace"), std::string::npos) << locked.Why().step;
    EXPECT_EQ(locked.Why().remedy, "remove it");
    EXPECT_EQ(Text(victim_), "someone else's file");
}

TEST_F(DeskFileTest, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
    if (Plant("port1.phone").empty()) GTEST_SKIP() << "links cannot be made here";
    // With true, a write may replace what is there; the link itself must be replaced by a regular
    // file, and its target must not be written.
    EXPECT_TRUE(desk::Folder::Open().Write("port1.phone", kBytes, sizeof kBytes, true).Is(desk::FileWrite::Written));
    EXPECT_FALSE(fs::is_symlink(folder_ / "port1.phone"));
    EXPECT_EQ(Text(folder_ / "port1.phone"), "new");
    EXPECT_EQ(Text(victim_), "someone else's file");
}

TEST_F(DeskFileTest, AWriteOnlyWhereNoneIsNeverReplaces) {
    const desk::Folder folder = desk::Folder::Open();
    ASSERT_TRUE(folder.Write("port2.phone", kBytes, sizeof kBytes, false).Is(desk::FileWrite::Written));
    const unsigned char other[] = {'o', 't', 'h', 'e', 'r'};
    // With false, the write only creates a file: an existing one is reported as Exists and keeps
    // its first contents.
    EXPECT_TRUE(folder.Write("port2.phone", other, sizeof other, false).Is(desk::FileWrite::Exists));
    EXPECT_EQ(Text(folder_ / "port2.phone"), "new");
}

TEST_F(DeskFileTest, ALinkInPlaceOfTheDeskFolderIsRefused) {
    fs::remove_all(folder_);
    fs::create_directory(root_ / "elsewhere");
    std::error_code error;
    // The desk folder's name becomes a directory link to a folder elsewhere.
    fs::create_directory_symlink(root_ / "elsewhere", folder_, error);
    if (error) GTEST_SKIP() << "links cannot be made here";
    const desk::Folder folder = desk::Folder::Open();
    EXPECT_FALSE(folder.Usable());
    EXPECT_NE(folder.Problem().find("link"), std::string::npos) << folder.Problem();
    const format::Result<desk::FileWrite> wrote = folder.Write("port1.phone", kBytes, sizeof kBytes, true);
    ASSERT_FALSE(wrote.Done());
    // A write on a refused folder fails with the folder's problem as its cause, and nothing
    // reaches the folder the link points to.
    EXPECT_EQ(wrote.Why().cause, folder.Problem());
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "port1.phone"));
}

#ifndef _WIN32
TEST_F(DeskFileTest, AFolderOthersCanWriteIsRefused) {
    // 0777 lets every user write into the folder, which Open must refuse.
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    const desk::Folder folder = desk::Folder::Open();
    EXPECT_FALSE(folder.Usable());
    EXPECT_NE(folder.Problem().find("other users can write"), std::string::npos) << folder.Problem();
}

// What was opened and checked is what is used: a folder put at the desk's name later,
// whatever it holds, is never read.
TEST_F(DeskFileTest, AFolderSwappedByNameAfterTheOpenIsNeverRead) {
    const desk::Folder folder = desk::Folder::Open();
    ASSERT_TRUE(folder.Write("port1.phone", kBytes, sizeof kBytes, true).Is(desk::FileWrite::Written));
    // Renaming and recreating after Open leaves the Folder on the directory it opened, now at
    // "moved", so the read must return "new" and never "forged".
    fs::rename(folder_, root_ / "moved");
    fs::create_directory(folder_);
    std::ofstream(folder_ / "port1.phone") << "forged";
    const desk::TextRead read = folder.Read("port1.phone", 64);
    EXPECT_EQ(read.status, desk::FileRead::Ok);
    EXPECT_EQ(read.text, "new");
}

TEST_F(DeskFileTest, AFifoAtADeskFileNeverHangs) {
    for (const char* name : {"desk.trace", "port1.faults", "port1.link", "port1.phone"}) {
        SCOPED_TRACE(name);
        // A FIFO opened for reading would wait for a writer; each name gets its own FIFO in the
        // same folder, and each must be refused at once.
        ASSERT_EQ(mkfifo((folder_ / name).c_str(), 0600), 0);
        const desk::Folder folder = desk::Folder::Open();
        std::uintmax_t size = 0;
        EXPECT_FALSE(folder.Append(name, "line\n", size));
        EXPECT_EQ(folder.Read(name, 64).status, desk::FileRead::NotRegular);
        std::unique_ptr<desk::FileLock> lock;
        const format::Result<desk::LockResult> locked = folder.Lock(name, lock);
        ASSERT_FALSE(locked.Done());
        EXPECT_EQ(locked.Why().cause, "it is not a regular file");
        EXPECT_EQ(locked.Why().remedy, "remove it");
    }
}
#endif

#ifdef _WIN32
// On a station PC, a virus scanner or a viewer may hold the phone file open while a
// station records a result: the write must still land, whole.
TEST_F(DeskFileTest, AReaderHoldingThePhoneFileOpenDoesNotStopAWrite) {
    struct Reader {
        const char* name;
        DWORD share;
        int holds_ms;  // how long the reader keeps the file open; -1 for the whole write
    };
    // The first reader shares deletion and stays open through the whole write; the second shares
    // only reading and closes after 200 ms, so that write can land only once the handle is
    // released.
    const Reader readers[] = {
        {"allows deletion", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, -1},
        {"allows reading only, for a moment", FILE_SHARE_READ, 200},
    };
    const desk::Folder folder = desk::Folder::Open();
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const fs::path phone = folder_ / "port1.phone";
        const unsigned char old_bytes[] = {'o', 'l', 'd'};
        // The old contents are written first so that the reader has a file to open.
        ASSERT_TRUE(folder.Write("port1.phone", old_bytes, sizeof old_bytes, true).Is(desk::FileWrite::Written));
        HANDLE held = CreateFileW(phone.c_str(), GENERIC_READ, reader.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread release;
        if (reader.holds_ms >= 0) release = std::thread([&] {
            Sleep(static_cast<DWORD>(reader.holds_ms));
            CloseHandle(held);
        });
        EXPECT_TRUE(folder.Write("port1.phone", kBytes, sizeof kBytes, true).Is(desk::FileWrite::Written));
        // A reader with a release thread is closed by that thread; the one held for the whole
        // write is closed here.
        if (release.joinable()) release.join();
        else CloseHandle(held);
        // Reading exactly three bytes and getting "new" shows the new contents landed whole.
        EXPECT_EQ(folder.Read("port1.phone", 3).text, "new");
    }
}
#endif

}  // namespace
