// The password of the key pair's file, asked in a small dialog of
// Netsend's own: twice for /export-key, once for /import-key. It is typed
// only there (never on the command line, where any process of the PC reads
// it, nor in a file), and the dialog itself says what it takes: the
// shortest length, and that the two entries match.
#pragma once

#include <string>
#include <string_view>

#include "netsend/core/key_command.h"

namespace netsend {

enum class PasswordAnswer { Given, Cancelled, NoDialog };

struct PasswordEntry {
    PasswordAnswer answer = PasswordAnswer::NoDialog;
    std::u16string password;  // for PasswordAnswer::Given
};

// The id of each control, which the tests look for.
inline constexpr int PasswordField = 100;
inline constexpr int RepeatField = 101;
inline constexpr int PasswordStatus = 102;

// Modal, with no owner window; returns once OK (with a password that
// passes) or Cancel ends it.
PasswordEntry AskPassword(PasswordAsk ask, std::u16string_view file);

}  // namespace netsend
