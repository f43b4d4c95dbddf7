#pragma once

// Where the tool writes the files the operator asks for (configuration and
// record exports, captures, remote enrollment): beside the program when its
// folder can be written, as in the demo; otherwise the user's data folder for
// the tool, which is created with its img and remote folders on first use.
// Qt Core only.

class QString;

namespace files::outputdir {

// The folder for the running program.
QString path();
// The same rule for a program in `programDir` (the tests name one that cannot
// be written).
QString pathFor(const QString& programDir);

} // namespace files::outputdir
