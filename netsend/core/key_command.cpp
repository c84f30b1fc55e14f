/*
 * Reads a key command out of one argument and builds the Russian texts that go with it: the
 * comments of the key files, the boxes, the password prompts. ParseKeyCommand looks the word up in
 * a table and yields an action and a file name, and KeyDoneText later takes that same action to
 * word the success. The functions keep no state and touch neither a file nor a key, so they can be
 * called in any order. The texts of failures end with the exit code line, those of success do not.
 */
#include "netsend/core/key_command.h"

#include "ipmsg/sealed_key_file.h"
#include "netsend/core/outcome.h"
#include "unicode/decimal.h"
#include "unicode/text.h"

namespace netsend {

namespace {

// One row of the table that ParseKeyCommand searches.
struct KeyWord {
    std::u16string_view word;
    KeyAction action;
    // The word without "=" is refused rather than given a default: nobody should have a key pair
    // written to, or read from, a file they did not name.
    bool needsFile;
};

// The whole word is compared, so the order of rows does not matter: "key" cannot catch "new-key".
constexpr KeyWord KeyWords[] = {
    {u"key", KeyAction::Show, false},
    {u"export-key", KeyAction::Export, true},
    {u"import-key", KeyAction::Import, true},
    {u"new-key", KeyAction::Renew, false},
};

// Folds A to Z only, as the words of the table are ASCII: u'K' (75) becomes u'k' (107), and other
// characters must match exactly. The sizes are compared first, which keeps b[i] within its text.
bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Shared by the Show and Renew boxes, the two after which receivers have a key to pin.
std::u16string WhereToPin() {
    return u"На компьютерах получателей закрепите ключ: в Netrecv.ini строкой «TrustedSenders = <отпечаток> "
           u"(имя отправителя)» или при установке Netrecv.exe /install (см. README).";
}

}  // namespace

std::optional<KeyCommand> ParseKeyCommand(std::u16string_view argument) {
    // The first "=" parts word from file, so a later one belongs to the name: export-key=a=b.txt
    // gives the file a=b.txt.
    const std::size_t equals = argument.find(u'=');
    // With no "=" the position is npos, and substr then takes the whole argument as the word.
    const std::u16string_view word = argument.substr(0, equals);
    for (const KeyWord& known : KeyWords) {
        if (!SameIgnoringAsciiCase(word, known.word)) continue;
        KeyCommand command;
        command.action = known.action;
        if (equals == std::u16string_view::npos) {
            if (known.needsFile) return std::nullopt;
            command.file = DefaultPublicKeyFile;
            return command;
        }
        // Trimmed before the quotes are looked for, so that spaces outside them do not hide them;
        // spaces inside the quotes stay part of the name.
        command.file = unicode::TrimSpaces(argument.substr(equals + 1));
        // Two characters at least: a lone quote would otherwise pass for both the opening and the
        // closing one, and size() - 2 would wrap round.
        if (command.file.size() >= 2 && command.file.front() == u'"' && command.file.back() == u'"') {
            command.file = command.file.substr(1, command.file.size() - 2);
        }
        // "key=" and "key=\"\"" both end here: an "=" with nothing after it does not fall back to
        // the default file.
        if (command.file.empty()) return std::nullopt;
        return command;
    }
    return std::nullopt;
}

// The fingerprint stands twice, the second time in the line as Netrecv.ini takes it, ready to
// copy. Lines are parted by a bare \n, unlike the \r\n of the boxes.
std::u16string PublicKeyFileComment(std::u16string_view fingerprint) {
    return u"Открытый ключ подписи Netsend. Отпечаток: " + std::u16string(fingerprint) +
           u"\nСообщения, подписанные им, Netrecv показывает как подтверждённые, если ключ там закреплён:\n"
           u"TrustedSenders = " +
           std::u16string(fingerprint) + u" (имя отправителя) в Netrecv.ini.";
}

// Carries the whole procedure for the other administrator, who may have nothing but this file to
// go by.
std::u16string KeyPairFileComment(std::u16string_view fingerprint) {
    return u"Ключ подписи Netsend вместе с закрытой частью, ЗАЩИЩЁН ПАРОЛЕМ. Отпечаток: " +
           std::u16string(fingerprint) +
           u"\nЗакрытая часть зашифрована (AES-256) ключом из пароля (PBKDF2-HMAC-SHA256).\n"
           u"Перенесите файл на компьютер другого администратора, выполните там\n"
           u"Netsend.exe /import-key=<этот файл>, введите пароль и удалите файл.\n"
           u"Пароль передайте отдельно от файла: голосом или лично, не в том же письме или папке.";
}

std::u16string KeyDoneText(KeyAction action, std::u16string_view fingerprint, std::u16string_view file) {
    // On a line of its own, which no box breaks: it is read aloud.
    const std::u16string print = u"Отпечаток ключа:\r\n" + std::u16string(fingerprint);
    // No default, so a compiler can warn of an action added without a text; a value outside the
    // enumeration gets the fingerprint alone.
    switch (action) {
        case KeyAction::Show:
            return print + u"\r\n\r\nОткрытый ключ записан в файл «" + std::u16string(file) + u"».\r\n\r\n" +
                   WhereToPin();
        case KeyAction::Export:
            return print + u"\r\n\r\nКлюч вместе с закрытой частью записан в файл «" + std::u16string(file) +
                   u"», защищён паролем. Перенесите файл на компьютер другого администратора, выполните там "
                   u"Netsend.exe /import-key=<файл>, введите пароль и удалите файл. Пароль передайте отдельно "
                   u"от файла: голосом или лично, не в том же письме или папке.";
        case KeyAction::Import:
            return print + u"\r\n\r\nКлюч из файла «" + std::u16string(file) +
                   u"» стал ключом подписи этого пользователя; прежний ключ заменён. Файл можно удалить.";
        case KeyAction::Renew:
            return print + u"\r\n\r\nСоздан новый ключ подписи, прежний удалён. Открытый ключ записан в файл «" +
                   std::u16string(file) + u"».\r\n\r\n" + WhereToPin() +
                   u" Прежний ключ уберите с получателей, когда там закреплён новый.";
    }
    return print;
}

// `errorTail` is set right before the full stop with nothing between, so it must bring its own
// leading space; an empty one still leaves a whole sentence. The same holds for the three texts
// below. Failure::Other makes the code told 7.
std::u16string KeyUnavailableText(std::u16string_view errorTail) {
    return u"Ключ подписи этого пользователя не удалось ни открыть, ни создать" + std::u16string(errorTail) +
           u".\r\n\r\n" + ExitCodeLine(ExitCodeFor(Failure::Other));
}

std::u16string KeyFileNotWrittenText(std::u16string_view file, std::u16string_view errorTail) {
    return u"Файл «" + std::u16string(file) + u"» не записан" + std::u16string(errorTail) + u".\r\n\r\n" +
           ExitCodeLine(ExitCodeFor(Failure::Other));
}

std::u16string KeyFileNotReadText(std::u16string_view file, std::u16string_view errorTail) {
    return u"Файл «" + std::u16string(file) + u"» не прочитан" + std::u16string(errorTail) + u".\r\n\r\n" +
           ExitCodeLine(ExitCodeFor(Failure::Other));
}

// For a failure that comes with a platform error. Unlike KeyFileRefused it does not say that the
// earlier key stayed.
std::u16string KeyNotImportedText(std::u16string_view file, std::u16string_view errorTail) {
    return u"Ключ из файла «" + std::u16string(file) + u"» не принят" + std::u16string(errorTail) + u".\r\n\r\n" +
           ExitCodeLine(ExitCodeFor(Failure::Other));
}

// Names the file in both cases, so the person can check it before typing.
std::u16string PasswordPrompt(PasswordAsk ask, std::u16string_view file) {
    switch (ask) {
        case PasswordAsk::ForExport:
            return u"Ключ подписи будет записан в файл «" + std::u16string(file) +
                   u"» под паролем. Пароль передайте другому администратору отдельно от файла.";
        case PasswordAsk::ForImport:
            return u"Ключ подписи в файле «" + std::u16string(file) +
                   u"» защищён паролем. Введите пароль, который вам передал администратор.";
    }
    return {};
}

std::u16string PasswordRule(PasswordAsk ask) {
    // The number comes from the constant, so that this rule and PasswordTooShortText cannot
    // disagree when it changes.
    const std::u16string least = std::u16string(u"Не короче ") +
                                 unicode::DecimalText(ipmsg::MinPasswordLength) + u" знаков";
    switch (ask) {
        case PasswordAsk::ForExport: return least + u", оба раза одинаково.";
        case PasswordAsk::ForImport: return least + u".";
    }
    return least;
}

std::u16string PasswordTooShortText() {
    return u"Пароль короче " + unicode::DecimalText(ipmsg::MinPasswordLength) + u" знаков.";
}

namespace {

// Begins with a space because it follows the sentence that KeyFileRefused is given.
std::u16string KeptLine() { return u" Ключ подписи этого пользователя остался прежним."; }

// `why` must end with its own full stop, as KeptLine() starts a new sentence right after it. The
// caller passes the code, since these refusals have exit codes that no Failure maps to.
std::u16string KeyFileRefused(std::u16string_view file, std::u16string_view why, int code) {
    return u"Ключ из файла «" + std::u16string(file) + u"» не принят: " + std::u16string(why) + KeptLine() +
           u"\r\n\r\n" + ExitCodeLine(code);
}

}  // namespace

std::u16string WrongPasswordText(std::u16string_view file) {
    return KeyFileRefused(file, u"пароль не тот, под которым он записан. Проверьте раскладку и Caps Lock.",
                          ExitWrongPassword);
}

// This and the three texts below share one code, 9: a script only learns that another file is
// needed, the person reads which fault it was.
std::u16string SealedKeyDamagedText(std::u16string_view file) {
    return KeyFileRefused(file, u"файл повреждён (изменён или обрезан). Попросите записать его заново.",
                          ExitNotSealedKey);
}

std::u16string SealedKeyNewerText(std::u16string_view file) {
    return KeyFileRefused(file, u"файл записан более новой версией Netsend, чем эта.", ExitNotSealedKey);
}

std::u16string ClearKeyFileText(std::u16string_view file) {
    return KeyFileRefused(file,
                          u"файл прежнего вида, без пароля. Такой файл не принимается: удалите его и попросите "
                          u"записать ключ заново (Netsend.exe /export-key), теперь под паролем.",
                          ExitNotSealedKey);
}

std::u16string NotAKeyPairFileText(std::u16string_view file) {
    return KeyFileRefused(file, u"в нём нет ключа подписи, записанного Netsend.exe /export-key.", ExitNotSealedKey);
}

// Tells of writing, not of a refused key, so it goes without KeyFileRefused and ends with the
// general code 7.
std::u16string KeyFileExistsText(std::u16string_view file) {
    return u"Файл «" + std::u16string(file) + u"» уже есть; ключ не записан поверх него. Укажите другое имя." +
           u"\r\n\r\n" + ExitCodeLine(ExitCodeFor(Failure::Other));
}

}  // namespace netsend
