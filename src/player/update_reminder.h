// The weekly update reminder shown before a movie is opened by name: at most
// once a week, and only once the date is more than two months past
// 2002-02-18.  On Linux updates come from the package manager, so it asks
// only when the build names an update site (VEXA_SITE_URL).  The site, date,
// profile and question are injectable for tests.
#pragma once
#include <functional>
#include <string>

namespace vexa {

extern const char kUpdateTitle[];
extern const char kUpdateQuestion[];
extern const char kLastCheckKey[];

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

CalendarDate localToday();
std::string dateText(const CalendarDate& date);  // "%04i-%02i-%02i"
// Month minus two (January and February go to the previous year's November
// and December); the day stays, even where that month is shorter.
CalendarDate twoMonthsEarlier(const CalendarDate& date);
// Day minus seven; days 1-7 gain 23 and go to the previous month.
CalendarDate oneWeekEarlier(const CalendarDate& date);

// The build's update site ("" when it has none).
std::string siteAddress();
// The update page: the site address and the version query.
std::string updateAddress(const std::string& site);
// The page opened by a click on the logo; "" without a site.
std::string logoAddress();

struct UpdateReminderHooks {
  std::string site;  // nothing is asked without one
  std::function<std::string()> readLastCheck;              // "" or default when unknown
  std::function<void(const std::string&)> writeLastCheck;
  std::function<bool()> askYes;
  std::function<void(const std::string&)> openAddress;
  std::function<void(unsigned milliseconds)> sleep;
};

// Hooks on the build's site, the user's profile, the shell and a real sleep; askYes must still
// be set by the caller (it needs the player window).
UpdateReminderHooks profileUpdateReminderHooks();

enum class ReminderResult {
  notDue,       // nothing shown
  answeredNo,   // asked; go on with the open
  answeredYes,  // the update page was opened: the player closes with code 1
};

ReminderResult runUpdateReminder(const CalendarDate& today, const UpdateReminderHooks& hooks);

}  // namespace vexa
