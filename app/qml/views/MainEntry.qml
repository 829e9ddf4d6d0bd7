import QtQuick

// The application's entry by name: the root window as start-up shows it, for whatever loads the
// module's entry rather than naming the window's file.
MainWindow {}
