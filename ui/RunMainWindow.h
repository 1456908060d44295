#pragma once
// Creates the main window on the application object's session, runs it modally and, when it
// returns, frees the channel records. The program sets this as CViewerApp's main-window hook.
class CViewerApp;

int RunMainWindow(CViewerApp& app);
