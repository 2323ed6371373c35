// DOS file times: the packed form that searches report, and host times in it.
#pragma once

#include <cstdint>

namespace quillock::platform {

// Packed DOS time: date << 16 | time, the date ((year - 1980) << 9 | month <<
// 5 | day), the time (hour << 11 | minute << 5 | second / 2).
struct DateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};
DateTime UnpackTime(uint32_t packed);
// Clamped to what DOS holds: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
uint32_t PackTime(const DateTime& dateTime);
// A host time (seconds since 1970) in local time, packed and clamped.
uint32_t PackHostTime(int64_t seconds);

}  // namespace quillock::platform
