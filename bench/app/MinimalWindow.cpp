// bench_minimal_window: the reference of the start-up benchmark, the smallest Qt Widgets
// program that shows a top-level dialog (as the viewer's main window is one) and runs it until
// it is closed or terminated.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("A minimal Qt window"), &dialog));
    dialog.resize(300, 200);
    dialog.show();
    return dialog.exec();
}
