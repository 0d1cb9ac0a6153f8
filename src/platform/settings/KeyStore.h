#pragma once
// Where the API key is kept between runs. The key is a secret: it goes into the
// desktop's Secret Service keyring (through QtKeychain) when one runs, and otherwise
// into the settings store under "GoogleKey", whose file only its owner may read.
//
// With the environment variable TAVRELLO_NO_KEYRING set (tests set it), the keyring
// is never touched. Without a D-Bus session there is no keyring either; every wait
// for the keyring is bounded, so neither call can hang.
#include <QString>

namespace tavrello::keystore {

// The stored key: the keyring's entry when there is one, else the settings store's
// "GoogleKey", else empty. Never throws.
QString LoadApiKey();

// Stores the key (an empty key included). In the keyring when it accepts it (the
// settings store's copy is then removed), else in the settings store. Throws Failure
// when neither can be written.
void StoreApiKey(const QString& key);

} // namespace tavrello::keystore
