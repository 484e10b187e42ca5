/*
 * Decides whether to offer an update check, and builds the addresses the player opens. Dates
 * become zero-padded year-month-day text, so plain string comparison orders them like dates.
 * runUpdateReminder compares that text with the stored last-check date, and reaches the profile,
 * the shell and the clock only through its hooks; profileUpdateReminderHooks fills in every hook
 * except askYes.
 */
#include "player/update_reminder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/profile.h"
#include "platform/shell_open.h"

#ifndef VEXA_SITE_URL
#define VEXA_SITE_URL ""
#endif

namespace vexa {

// Exported, but not used by the shown code; the caller shows them in its question dialog.
const char kUpdateTitle[] = "New version check...";
const char kUpdateQuestion[] =
    "It's been a while since you checked for a more recent Vexa version.\n\n"
    "Would you like to check for a newer version of Vexa on the Internet?\n\n"
    "If you choose to check for a new version, Vexa will close to allow the update to install.";
const char kLastCheckKey[] = "LastVersionCheckDate";

namespace {
constexpr char kFirstCheckDate[] = "2002-02-18";
// The most characters read back from the profile; a ten-character date fits.
constexpr size_t kLastCheckLimit = 15;
}  // namespace

CalendarDate localToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string dateText(const CalendarDate& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04i-%02i-%02i", d.year, d.month, d.day);
  return text;
}

CalendarDate twoMonthsEarlier(const CalendarDate& d) {
  CalendarDate out = d;
  // January and February wrap to the previous year: 2024-01-15 gives 2023-11-15.
  if (d.month <= 2) {
    out.month = d.month + 10;
    out.year = d.year - 1;
  } else {
    out.month = d.month - 2;
  }
  return out;
}

CalendarDate oneWeekEarlier(const CalendarDate& d) {
  CalendarDate out = d;
  if (d.day > 7) {
    out.day = d.day - 7;
  } else {
    // Days 1 to 7 become 24 to 30 of the previous month, so the result is always a valid day:
    // 2024-03-05 gives 2024-02-28.
    out.day = d.day + 23;
    if (d.month == 1) {
      out.month = 12;
      out.year = d.year - 1;
    } else {
      out.month = d.month - 1;
    }
  }
  return out;
}

std::string siteAddress() { return VEXA_SITE_URL; }

std::string updateAddress(const std::string& site) { return site + "/scripts/vexaver.asp?ver=1.2J"; }

std::string logoAddress() {
  const std::string site = siteAddress();
  return site.empty() ? std::string() : site + "/?from=vexaplay&ver=1.2J";
}

UpdateReminderHooks profileUpdateReminderHooks() {
  UpdateReminderHooks hooks;
  hooks.site = siteAddress();
  hooks.readLastCheck = [] {
    // With no stored date the first-check date comes back, which is older than any week-ago date
    // that gets this far.
    return readProfileString(kProfileSection, kLastCheckKey, kFirstCheckDate, kLastCheckLimit);
  };
  hooks.writeLastCheck = [](const std::string& date) {
    writeProfileString(kProfileSection, kLastCheckKey, date);
  };
  hooks.openAddress = [](const std::string& address) { shellOpen(address); };
  hooks.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return hooks;
}

ReminderResult runUpdateReminder(const CalendarDate& today, const UpdateReminderHooks& hooks) {
  if (hooks.site.empty()) return ReminderResult::notDue;
  std::string twoMonths = dateText(twoMonthsEarlier(today));
  std::string weekAgo = dateText(oneWeekEarlier(today));
  // Eleven covers the ten date characters and the terminator. Nothing is asked until two months
  // before today is later than the first-check date.
  if (std::strncmp(twoMonths.c_str(), kFirstCheckDate, 11) <= 0) return ReminderResult::notDue;
  std::string lastCheck = hooks.readLastCheck ? hooks.readLastCheck() : std::string(kFirstCheckDate);
  // A check made within the last week, or a stored date later than that, means no reminder.
  if (std::strcmp(lastCheck.c_str(), weekAgo.c_str()) >= 0) return ReminderResult::notDue;

  std::string todayText = dateText(today);
  // Today is written before asking, so a "no" also postpones the reminder by a week.
  if (hooks.writeLastCheck) hooks.writeLastCheck(todayText);
  if (!hooks.askYes || !hooks.askYes()) return ReminderResult::answeredNo;
  if (hooks.openAddress) hooks.openAddress(updateAddress(hooks.site));
  // The pause gives the shell time to open the page before the player closes.
  if (hooks.sleep) hooks.sleep(250);
  if (hooks.writeLastCheck) hooks.writeLastCheck(todayText);
  return ReminderResult::answeredYes;
}

}  // namespace vexa
