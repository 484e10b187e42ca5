/*
 * Tests the update reminder: the date arithmetic it relies on, and when runUpdateReminder asks,
 * what it records and what it opens. The fixture points XDG_CONFIG_HOME at a fresh folder for each
 * test, so the real profile code reads and writes the last-check date there. Each run starts from
 * the real hooks and swaps the site, the prompt, the address opener and the sleep for recorders.
 * The answer, the addresses opened and the time slept are then checked against the stored date.
 */
#include "player/update_reminder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/profile.h"

namespace vexa {
namespace {

// Two months back from January 2003 crosses into the previous year, giving 2002-11-05.
TEST(UpdateDates, EarlierDates) {
  struct Case {
    CalendarDate today;
    const char* twoMonths;
    const char* oneWeek;
  } cases[] = {
      {{2002, 4, 18}, "2002-02-18", "2002-04-11"},
      {{2002, 4, 19}, "2002-02-19", "2002-04-12"},
      {{2003, 1, 5}, "2002-11-05", "2002-12-28"},
      {{2002, 3, 1}, "2002-01-01", "2002-02-24"},
      {{2002, 5, 8}, "2002-03-08", "2002-05-01"},
  };
  for (const Case& c : cases) {
    // Streaming the input date into the expectation names the failing case.
    EXPECT_EQ(dateText(twoMonthsEarlier(c.today)), c.twoMonths) << dateText(c.today);
    EXPECT_EQ(dateText(oneWeekEarlier(c.today)), c.oneWeek) << dateText(c.today);
  }
}

// Runs the reminder on the real profile code, pointed at a temporary folder.
class UpdateReminder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing a profile.
    dir_ = std::filesystem::temp_directory_path() /
           ("vexa-reminder-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a crashed earlier run would hold a stale last-check date.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The lambdas capture answer by reference, so they must only be called inside runUpdateReminder.
  ReminderResult run(CalendarDate today, bool answer, const std::string& site = "https://updates.example") {
    UpdateReminderHooks hooks = profileUpdateReminderHooks();
    hooks.site = site;
    hooks.askYes = [&] {
      ++asked;
      return answer;
    };
    hooks.openAddress = [&](const std::string& a) { opened.push_back(a); };
    hooks.sleep = [&](unsigned ms) { slept += ms; };
    return runUpdateReminder(today, hooks);
  }

  // The "(none)" default tells a missing key apart from any stored date.
  std::string lastCheck() { return readProfileString(kProfileSection, kLastCheckKey, "(none)", 15); }

  std::filesystem::path dir_;
  int asked = 0;
  std::vector<std::string> opened;
  unsigned slept = 0;
};

TEST_F(UpdateReminder, NotBeforeTwoMonthsPastTheFirstDate) {
  EXPECT_EQ(run({2002, 4, 18}, false), ReminderResult::notDue);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(lastCheck(), "(none)");  // nothing written

  EXPECT_EQ(run({2002, 4, 19}, false), ReminderResult::answeredNo);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(lastCheck(), "2002-04-19");
  EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateReminder, AtMostOnceAWeek) {
  ASSERT_TRUE(writeProfileString(kProfileSection, kLastCheckKey, "2002-05-01"));
  // Equal to a week ago is still too soon; the next day is due.
  EXPECT_EQ(run({2002, 5, 8}, false), ReminderResult::notDue);  // a week ago is 2002-05-01
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(run({2002, 5, 9}, false), ReminderResult::answeredNo);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(lastCheck(), "2002-05-09");
  // Answering No still counts as a check.
  EXPECT_EQ(run({2002, 5, 10}, false), ReminderResult::notDue);
  EXPECT_EQ(asked, 1);
}

TEST_F(UpdateReminder, YesOpensTheUpdatePage) {
  EXPECT_EQ(run({2026, 12, 16}, true), ReminderResult::answeredYes);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://updates.example/scripts/vexaver.asp?ver=1.2J");
  EXPECT_EQ(slept, 250u);
  EXPECT_EQ(lastCheck(), "2026-12-16");
}

// Updates come from the package manager unless the build names a site.
TEST_F(UpdateReminder, NeverAsksWithoutAnUpdateSite) {
  EXPECT_EQ(run({2026, 12, 16}, true, ""), ReminderResult::notDue);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(lastCheck(), "(none)");
  // The real hooks take their site from the build, and the logo address is empty exactly when that
  // site is.
  EXPECT_EQ(profileUpdateReminderHooks().site, VEXA_SITE_URL);
  EXPECT_EQ(logoAddress().empty(), std::string(VEXA_SITE_URL).empty());
}

TEST_F(UpdateReminder, UnreadableDateCountsAsNeverChecked) {
  // An empty stored value counts as never checked, so the reminder asks.
  ASSERT_TRUE(writeProfileString(kProfileSection, kLastCheckKey, ""));
  EXPECT_EQ(run({2026, 12, 16}, false), ReminderResult::answeredNo);
}

}  // namespace
}  // namespace vexa
