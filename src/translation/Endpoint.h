#pragma once
// The one place that knows where the translation service is.
#include <QString>

namespace tavrello {

// The service's own address.
inline constexpr const char* kDefaultTranslationEndpoint = "https://translation.googleapis.com";

// The endpoint every request goes to, without a trailing "/": the service's own, or
// the value of the environment variable TAVRELLO_ENDPOINT (tests, proxies, compatible
// services). Plain http:// is accepted only on this computer (127.0.0.0/8, localhost,
// ::1) so that no key travels in the clear; any other address throws Failure with a
// description that says what to change.
QString TranslationEndpoint();

// The same check for any address, for callers that take one elsewhere.
QString CheckedEndpoint(const QString& address);

} // namespace tavrello
