// The reference for the start-up benchmark: a bare Qt window holding one editor widget.
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setCentralWidget(new QsciScintilla(&window));
    window.resize(562, 395);
    window.show();
    return QApplication::exec();
}
