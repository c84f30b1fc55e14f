#include "netsend/settings_file_win.h"

#include <windows.h>

#include "unicode/decimal.h"
#include "win/notepad_file_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

using unicode::DecimalText;

namespace netsend {

LoadedSettings LoadSettings() {
    LoadedSettings loaded;
    loaded.path = ProgramFolder() + L"\\Netsend.ini";
    const NotepadFile file = ReadNotepadFile(loaded.path, MaxSettingsFileBytes);
    loaded.readError = file.readError;
    loaded.tooBig = file.tooBig;
    // No file: the defaults.
    if (file.exists && file.readError == 0 && !file.tooBig) loaded.result = ParseSettings(file.text);
    return loaded;
}

std::u16string SettingsProblem(const LoadedSettings& loaded) {
    std::u16string where = u"Файл " + Utf16FromWide(loaded.path);
    if (loaded.readError != 0) {
        return where + u" не удалось прочитать" + SystemErrorTail(loaded.readError) + u".";
    }
    if (loaded.tooBig) return where + u" больше " + DecimalText(MaxSettingsFileBytes) + u" байт.";
    return where + u", строка " + DecimalText(loaded.result.line) + u": " + loaded.result.problem;
}

}  // namespace netsend
