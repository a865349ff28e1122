#pragma once

// Where the running instance answers the command line on the session bus.
namespace tarvik::platform::dbus_control {

inline constexpr const char* SERVICE = "org.tarvik.Tarvik";
inline constexpr const char* OBJECT_PATH = "/org/tarvik/Tarvik";
inline constexpr const char* INTERFACE = "org.tarvik.Tarvik";
inline constexpr const char* MUTED_PROPERTY = "Muted";
// The instance runs, but its control loop did not apply the verb (it has ended, or is stuck).
inline constexpr const char* NO_ANSWER_ERROR = "org.tarvik.Tarvik.Error.NoAnswer";

}  // namespace tarvik::platform::dbus_control
