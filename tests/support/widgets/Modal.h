#pragma once

// Answers modal dialogs (message boxes, input and file dialogs) that a slot
// opens with exec(): a timer polls for the active modal widget and hands it
// to the test's answer, which accepts, rejects or fills it.

#include <functional>

class QString;
class QWidget;

namespace testutil {

// Arms one answer for the next modal widget that appears within `timeoutMs`.
// Several calls queue answers for dialogs that follow one another.
void whenModal(std::function<void(QWidget*)> answer, int timeoutMs = 10000);

// How many armed answers have not found their dialog yet.
int pendingModalAnswers();

// Answers the next file dialog with `path`, or cancels it when `path` is
// empty. The name is typed rather than selected: a selection can be undone by
// the dialog's directory model while it is still loading another folder.
void answerFileDialog(const QString& path);

} // namespace testutil
