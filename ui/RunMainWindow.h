#pragma once
// Start-up steps 23 and 24: creates the main window, runs it modally and, when it returns,
// frees the channel records. The program sets this as CViewerApp's main-window hook.
class CViewerApp;

int RunMainWindow(CViewerApp& app);
