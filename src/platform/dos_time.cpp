/*
 * Converts between calendar fields, host seconds and the 32-bit packed DOS time. Host times go
 * through localtime_r and then PackTime, which does the clamping, so out-of-range input yields the
 * nearest end of the DOS range instead of an error.
 */
#include "platform/dos_time.h"

#include <algorithm>
#include <ctime>

namespace quillock::platform {

// Fields are not checked: a packed 0 gives month 0 and day 0.
DateTime UnpackTime(uint32_t packed) {
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  DateTime out;
  out.year = 1980 + static_cast<int>(date >> 9);
  out.month = static_cast<int>((date >> 5) & 0x0F);
  out.day = static_cast<int>(date & 0x1F);
  out.hour = static_cast<int>(time >> 11);
  out.minute = static_cast<int>((time >> 5) & 0x3F);
  out.second = static_cast<int>(time & 0x1F) * 2;
  return out;
}

uint32_t PackTime(const DateTime& dateTime) {
  DateTime d = dateTime;
  if (d.year < 1980) {
    d = DateTime{1980, 1, 1, 0, 0, 0};
  } else if (d.year > 2107) {
    d = DateTime{2107, 12, 31, 23, 59, 58};
  } else {
    d.month = std::clamp(d.month, 1, 12);
    d.day = std::clamp(d.day, 1, 31);
    d.hour = std::clamp(d.hour, 0, 23);
    d.minute = std::clamp(d.minute, 0, 59);
    d.second = std::clamp(d.second, 0, 59);
  }
  const auto date = static_cast<uint32_t>(((d.year - 1980) << 9) | (d.month << 5) | d.day);
  // Seconds lose their lowest bit: 13:45:31 packs to 0x6DAF and unpacks as 13:45:30.
  const auto time = static_cast<uint32_t>((d.hour << 11) | (d.minute << 5) | (d.second / 2));
  return date << 16 | time;
}

uint32_t PackHostTime(int64_t seconds) {
  // Far outside the DOS range localtime may fail; the clamp decides anyway.
  if (seconds < -(int64_t{1} << 40)) return PackTime(DateTime{1979, 1, 1, 0, 0, 0});
  if (seconds > (int64_t{1} << 40)) return PackTime(DateTime{2108, 1, 1, 0, 0, 0});
  const auto t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) {
    // The years 1979 and 2108 lie just outside the range, so PackTime turns them into its first
    // and last moment.
    return PackTime(DateTime{seconds < 0 ? 1979 : 2108, 1, 1, 0, 0, 0});
  }
  return PackTime(DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec});
}

}  // namespace quillock::platform
