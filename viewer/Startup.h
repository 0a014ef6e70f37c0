#pragma once
// Start-up: the application and its texts, the main window loading the file that the command
// line names, the message loop.

#include <functional>

class TfrmOrvalen;

// The application's title ("Orvalen", also the error box's caption), version and desktop id,
// and Qt's own texts in Russian.
void InitApplication();

// The program from start to end: the application, the main window loading the file that the
// parameters name, the About box, the message loop. started runs once the loop has begun
// (tests and tools drive the window from there).
int RunOrvalen(int argc, char** argv, const std::function<void(TfrmOrvalen&)>& started = {});
