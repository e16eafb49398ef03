// The boxes of the file and memory units: a failure told with the reason on a line of its own,
// and the Retry/Cancel question that only Retry answers with yes.
#pragma once

#include <string>

#include "engine.h"
#include "win/win.h"

namespace fileboxes {

// The box's text: the format with the name, and the reason for code on a line of its own (none
// for code 0).
inline std::string FileMessage(const char* format, const char* name, win::WORD code) {
    // The platform's formatter never writes more than this, however long the name is.
    char text[win::kFormatLimit];
    win::wsprintf(text, format, name ? name : "");
    std::string message = text;
    if (code != 0) message.append("\n").append(ReasonLine(code));
    return message;
}

inline int ShowFileMessage(const char* format, const char* name, const char* caption,
                           win::UINT buttons, win::WORD code = 0) {
    return win::MessageBox(win::GetActiveWindow(), FileMessage(format, name, code).c_str(), caption,
                           buttons | win::MB_ICONSTOP);
}

// Whether the user wants a failed operation tried again, asked with Retry and Cancel. Only Retry
// says so: Cancel, and an answer of 0 (a box that could not be shown), end the loop, as they end
// the record list library's block request; asking again would ask for ever.
inline bool UserRetries(int answer) { return answer != win::IDCANCEL && answer != 0; }
inline bool AskRetry(const char* text, const char* caption) {
    return UserRetries(win::MessageBox(win::GetActiveWindow(), text, caption,
                                       win::MB_RETRYCANCEL | win::MB_ICONSTOP));
}
inline bool AskRetry(const char* format, const char* name, const char* caption,
                     win::WORD code = 0) {
    return UserRetries(ShowFileMessage(format, name, caption, win::MB_RETRYCANCEL, code));
}

}  // namespace fileboxes
