#pragma once

// The login password in the desktop's keyring (the Secret Service on Linux), so that
// the settings file need not hold it at all.

#include <QString>

#include <chrono>
#include <optional>

// How long a keyring may take to answer before the program carries on without it.
// A keyring that wants the user to unlock it waits for them, so this is generous;
// one that is absent answers at once.
inline constexpr std::chrono::milliseconds KeyringPatience{30000};

// The stored password, or nothing when there is no keyring, no entry, the user
// declined to unlock it, or it did not answer within patience.
std::optional<QString> ReadKeyringPassword(std::chrono::milliseconds patience = KeyringPatience);

// True when the keyring took the password.
bool WriteKeyringPassword(const QString& password, std::chrono::milliseconds patience = KeyringPatience);
