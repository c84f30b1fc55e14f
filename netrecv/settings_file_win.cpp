/*
 * Loads Netrecv.ini from the program's folder and words what went wrong with it for one box.
 * LoadSettings returns before parsing when the file is missing, unreadable or too big, so the
 * settings keep their defaults; otherwise it moves in what the parser made of the text.
 * SettingsProblems works from that result alone and does not read the file again.
 */
#include "netrecv/settings_file_win.h"

#include "netrecv/code_page_win.h"
#include "unicode/decimal.h"
#include "win/notepad_file_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

LoadedSettings LoadSettings() {
    LoadedSettings loaded;
    loaded.path = ProgramFolder() + L"\\Netrecv.ini";
    const NotepadFile file = ReadNotepadFile(loaded.path, MaxSettingsFileBytes);
    loaded.readError = file.readError;
    loaded.tooBig = file.tooBig;
    if (!file.exists || file.readError != 0 || file.tooBig) return loaded;
    SettingsResult result = ParseSettings(file.text, IsKnownCodePage);
    loaded.settings = std::move(result.settings);
    loaded.problems = std::move(result.problems);
    loaded.unnamedProblems = result.unnamedProblems;
    return loaded;
}

std::u16string SettingsProblems(const LoadedSettings& loaded) {
    const std::u16string where = u"Файл " + Utf16FromWide(loaded.path);
    const std::u16string defaults = u" Netrecv работает со значениями по умолчанию.";
    // A failure of the whole file is told alone: nothing was parsed then, so there are no lines to
    // list.
    if (loaded.readError != 0) {
        return where + u" не удалось прочитать" + SystemErrorTail(loaded.readError) + u"." + defaults;
    }
    if (loaded.tooBig) {
        return where + u" больше " + unicode::DecimalText(MaxSettingsFileBytes) + u" байт." + defaults;
    }
    if (loaded.problems.empty()) return {};
    std::u16string text = where + u":";
    for (const SettingsProblem& problem : loaded.problems) {
        text += u"\r\nстрока " + unicode::DecimalText(problem.line) + u": " + problem.text;
    }
    // Problems the parser counted without describing: with 3 of them the list ends in "и ещё строк
    // с ошибками: 3."
    if (loaded.unnamedProblems != 0) {
        text += u"\r\nи ещё строк с ошибками: " + unicode::DecimalText(loaded.unnamedProblems) + u".";
    }
    return text + u"\r\n\r\nЭти строки пропущены: взяты значения по умолчанию или указанные в файле раньше.";
}

}  // namespace netrecv
