#include "passwordinput.h"

#include <core/exceptions.h>
#include <db/passwords.h>

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pla::admin {

namespace {

// Turns the terminal's echo off while it lives.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

// One line of standard input without its line break; false at its end.
bool readLine(std::string &line) {
    line.clear();
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c == '\n')
            return true;
        line.push_back(char(c));
        if (line.size() > 4096)
            break;
    }
    return !line.empty();
}

QByteArray fromTerminal(const QString &operatorCode, QTextStream &err) {
    std::string first;
    std::string second;
    {
        EchoOff quiet;
        err << "Nova senha de " << operatorCode << ": " << Qt::flush;
        readLine(first);
        err << "\nRepita a senha: " << Qt::flush;
        readLine(second);
        err << '\n' << Qt::flush;
    }
    if (first != second)
        throw pla::DataError(u"As duas senhas digitadas não são iguais; nada foi alterado."_s);
    return QByteArray::fromStdString(first);
}

} // namespace

QByteArray readNewPassword(const QString &operatorCode, QTextStream &err) {
    QByteArray password;
    if (isatty(STDIN_FILENO)) {
        password = fromTerminal(operatorCode, err);
    } else {
        std::string line;
        readLine(line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        password = QByteArray::fromStdString(line);
    }
    if (password.isEmpty())
        throw pla::DataError(u"Nenhuma senha informada (digite-a no terminal ou mande-a numa linha "
                             "da entrada padrão)."_s);
    if (const QString problem = db::passwords::problem(password); !problem.isEmpty())
        throw pla::DataError(problem);
    return password;
}

} // namespace pla::admin
