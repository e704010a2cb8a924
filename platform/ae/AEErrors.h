// Result numbers of the event link. The suite's handlers answer -1715, -10000 and -43; the
// others come from the link itself.
#pragma once

#include <cstdint>

namespace aeerr {
inline constexpr int32_t NoErr = 0;
inline constexpr int32_t FileNotFound = -43;        // nothing to show
inline constexpr int32_t ProcessNotFound = -600;    // no running program at that address
inline constexpr int32_t ConnectionInvalid = -609;  // no bus, or the peer broke the link
inline constexpr int32_t CoercionFail = -1700;
inline constexpr int32_t DescNotFound = -1701;
inline constexpr int32_t CorruptData = -1702;
inline constexpr int32_t WrongDataType = -1703;
inline constexpr int32_t NotAEDesc = -1704;  // malformed descriptor data
inline constexpr int32_t EventNotHandled = -1708;
inline constexpr int32_t ReplyNotArrived = -1709;
inline constexpr int32_t Timeout = -1712;
inline constexpr int32_t ParamMissed = -1715;        // a required parameter is missing
inline constexpr int32_t EventNotPermitted = -1743;  // the peer belongs to another user
inline constexpr int32_t EventFailed = -10000;       // the command failed
}  // namespace aeerr
