/*
 * Tests the profile store, which reads and writes key=value lines in an INI-style file under the
 * XDG config folder. SetUp gives each test its own temporary folder, named from the process id and
 * the test name. It points XDG_CONFIG_HOME at that folder, so profilePath resolves inside it, and
 * TearDown deletes whatever was written there. The helpers file, contents and setContents read or
 * seed that file directly. This lets tests compare the exact text the store writes and feed it
 * hand-made files.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexa {
namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep separate test processes and separate tests from sharing one
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("vexa-profile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run with the same pid and name, so the missing-file test
    // really starts with no file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The third argument 1 overwrites any existing value; profilePath reads this variable, so it
    // must be set before any profile call.
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Where profilePath is expected to point while XDG_CONFIG_HOME is an absolute path: the vexa
  // subfolder beneath it.
  std::filesystem::path file() const { return dir_ / "vexa" / "vexa.ini"; }
  std::string contents() const {
    std::ifstream in(file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void setContents(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the text is on
    // disk before the next read.
    std::ofstream(file()) << text;
  }

  std::filesystem::path dir_;
};

TEST_F(Profile, PathFollowsXdgConfigHome) {
  EXPECT_EQ(profilePath(), file().string());
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", "/home/someone", 1);
  // With XDG_CONFIG_HOME unusable, the path falls back to HOME followed by .config.
  EXPECT_EQ(profilePath(), "/home/someone/.config/vexa/vexa.ini");
}

TEST_F(Profile, MissingFileGivesTheFallbackAndWriteCreatesIt) {
  EXPECT_EQ(readProfileString(kProfileSection, "VexaQuickPlay", "", 256), "");
  // A missing file returns the fallback unchanged; the last argument caps the length of the
  // returned text.
  EXPECT_EQ(readProfileString(kProfileSection, "LastVersionCheckDate", "2002-02-18", 15), "2002-02-18");
  ASSERT_TRUE(writeProfileString(kProfileSection, "VexaQuickPlay", "/q /s"));
  // The first write creates the folder and the file, with the section header and then the key.
  EXPECT_EQ(contents(), "[Kelm Video Tools]\nVexaQuickPlay=/q /s\n");
  EXPECT_EQ(readProfileString(kProfileSection, "VexaQuickPlay", "", 256), "/q /s");
}

TEST_F(Profile, KeepsOtherLinesAndMatchesWithoutCase) {
  setContents(
      "; user notes\n"
      "[Other]\n"
      "VexaQuickPlay=not this one\n"
      "\n"
      "[kelm video tools]\n"
      "  vexaquickplay = \"a b.vxa\" /l  \n"
      "Something=else\n"
      "\n"
      "[Last]\n"
      "x=1\n");
  // Section and key match without regard to case, and the same key in another section is ignored.
  // Spaces around the key and around the value are trimmed, while the quotes inside the value
  // stay.
  EXPECT_EQ(readProfileString(kProfileSection, "VexaQuickPlay", "", 256), "\"a b.vxa\" /l");
  // A cap of 5 keeps the first 5 of the value's 12 characters.
  EXPECT_EQ(readProfileString(kProfileSection, "VexaQuickPlay", "", 5), "\"a b.");

  // Rewriting replaces the matched line with the given key spelling and no padding. A new key goes
  // after the section's last entry, before the blank line that ends the section.
  ASSERT_TRUE(writeProfileString(kProfileSection, "VexaQuickPlay", "/q"));
  ASSERT_TRUE(writeProfileString(kProfileSection, "LastVersionCheckDate", "2026-12-16"));
  EXPECT_EQ(contents(),
            "; user notes\n"
            "[Other]\n"
            "VexaQuickPlay=not this one\n"
            "\n"
            "[kelm video tools]\n"
            "VexaQuickPlay=/q\n"
            "Something=else\n"
            "LastVersionCheckDate=2026-12-16\n"
            "\n"
            "[Last]\n"
            "x=1\n");
  // No temporary file is left behind.
  int entries = 0;
  // Only the profile itself may remain in the folder, so a write through a temporary file has to
  // rename or delete that file.
  for (auto& e : std::filesystem::directory_iterator(file().parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(Profile, WindowsLineEndsAndByteOrderMark) {
  // A leading byte order mark and CRLF line ends must neither stop the section from matching nor
  // leave a carriage return in the value.
  setContents("\xEF\xBB\xBF[Kelm Video Tools]\r\nVexaQuickPlay=/q\r\n");
  EXPECT_EQ(readProfileString(kProfileSection, "VexaQuickPlay", "", 256), "/q");
}

TEST_F(Profile, ValuesStayOnOneLine) {
  // Line breaks in a written value come back as spaces, so the value cannot open a new section.
  ASSERT_TRUE(writeProfileString(kProfileSection, "VexaQuickPlay", "a\n[Evil]\nb"));
  EXPECT_EQ(readProfileString(kProfileSection, "VexaQuickPlay", "", 256), "a [Evil] b");
}

TEST_F(Profile, UnwritableFolderFails) {
  // Pointing XDG_CONFIG_HOME at a plain file makes creating the config folder beneath it
  // impossible, so writeProfileString has to return false.
  std::filesystem::create_directories(dir_ / "ro");
  setenv("XDG_CONFIG_HOME", (dir_ / "ro" / "file").c_str(), 1);
  std::ofstream(dir_ / "ro" / "file") << "not a folder";
  EXPECT_FALSE(writeProfileString(kProfileSection, "VexaQuickPlay", "x"));
}

}  // namespace
}  // namespace vexa
