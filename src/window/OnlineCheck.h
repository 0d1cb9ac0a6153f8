#pragma once
// The start-up check that the computer is online: one ping to a well-known public
// host, a warning when no reply came back.
#include <QString>

namespace tavrello {

// The host pinged; TAVRELLO_ONLINE_HOST replaces it (tests use 127.0.0.1). A value
// that is not a plain host name or address is ignored.
inline constexpr const char* kOnlineHost = "www.google.com";
QString OnlineHost();

// "ping -c 1 -W 3 HOST": exactly one echo request, at most three seconds.
QString OnlineCheckCommandLine();

// Tests replace the command line (one that prints no reply stands for being
// offline); an empty text restores the ping.
void SetOnlineCheckCommandLine(const QString& commandLine);

// What the ping prints for an answered request, in any letter case.
inline constexpr const char* kReplyMarker = "bytes from";

inline constexpr const char* kOfflineMessage
    = "You must be online to use this software accurately.";

// Runs the check; shows the offline message when no reply was seen.
void CheckOnline();

} // namespace tavrello
