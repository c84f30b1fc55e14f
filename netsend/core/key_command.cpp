#include "netsend/core/key_command.h"

#include "netsend/core/outcome.h"
#include "unicode/text.h"

namespace netsend {

namespace {

struct KeyWord {
    std::u16string_view word;
    KeyAction action;
    bool needsFile;
};

constexpr KeyWord KeyWords[] = {
    {u"key", KeyAction::Show, false},
    {u"export-key", KeyAction::Export, true},
    {u"import-key", KeyAction::Import, true},
    {u"new-key", KeyAction::Renew, false},
};

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::u16string WhereToPin() {
    return u"На компьютерах получателей закрепите ключ: в Netrecv.ini строкой «TrustedSenders = <отпечаток> "
           u"(имя отправителя)» или при установке Netrecv.exe /install (см. README).";
}

}  // namespace

std::optional<KeyCommand> ParseKeyCommand(std::u16string_view argument) {
    const std::size_t equals = argument.find(u'=');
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
        command.file = unicode::TrimSpaces(argument.substr(equals + 1));
        if (command.file.size() >= 2 && command.file.front() == u'"' && command.file.back() == u'"') {
            command.file = command.file.substr(1, command.file.size() - 2);
        }
        if (command.file.empty()) return std::nullopt;
        return command;
    }
    return std::nullopt;
}

std::u16string PublicKeyFileComment(std::u16string_view fingerprint) {
    return u"Открытый ключ подписи Netsend. Отпечаток: " + std::u16string(fingerprint) +
           u"\nСообщения, подписанные им, Netrecv показывает как подтверждённые, если ключ там закреплён:\n"
           u"TrustedSenders = " +
           std::u16string(fingerprint) + u" (имя отправителя) в Netrecv.ini.";
}

std::u16string KeyPairFileComment(std::u16string_view fingerprint) {
    return u"Ключ подписи Netsend ВМЕСТЕ С ЗАКРЫТОЙ ЧАСТЬЮ. Отпечаток: " + std::u16string(fingerprint) +
           u"\nКто владеет этим файлом, подписывает сообщения от имени администратора.\n"
           u"Перенесите его на компьютер другого администратора, выполните там\n"
           u"Netsend.exe /import-key=<этот файл> и удалите файл.";
}

std::u16string KeyDoneText(KeyAction action, std::u16string_view fingerprint, std::u16string_view file) {
    // On a line of its own, which no box breaks: it is read aloud.
    const std::u16string print = u"Отпечаток ключа:\r\n" + std::u16string(fingerprint);
    switch (action) {
        case KeyAction::Show:
            return print + u"\r\n\r\nОткрытый ключ записан в файл «" + std::u16string(file) + u"».\r\n\r\n" +
                   WhereToPin();
        case KeyAction::Export:
            return print + u"\r\n\r\nКлюч вместе с закрытой частью записан в файл «" + std::u16string(file) +
                   u"». Кто владеет этим файлом, подписывает сообщения от вашего имени: перенесите его на "
                   u"компьютер другого администратора, выполните там Netsend.exe /import-key=<файл> и удалите файл.";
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

std::u16string KeyFileHoldsNoPairText(std::u16string_view file) {
    return u"В файле «" + std::u16string(file) +
           u"» нет ключа подписи, записанного Netsend.exe /export-key.\r\n\r\n" +
           ExitCodeLine(ExitCodeFor(Failure::Other));
}

std::u16string KeyNotImportedText(std::u16string_view file, std::u16string_view errorTail) {
    return u"Ключ из файла «" + std::u16string(file) + u"» не принят" + std::u16string(errorTail) + u".\r\n\r\n" +
           ExitCodeLine(ExitCodeFor(Failure::Other));
}

}  // namespace netsend
