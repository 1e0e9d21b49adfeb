#pragma once

#include <core/csv.h>

#include <QByteArray>
#include <QString>
#include <QTextStream>
#include <optional>

// What loading and exporting files share.
namespace pla::admin::data {

// What a file did (or, on a dry run, would do) to the database.
struct Counts {
    int added = 0;
    int changed = 0;
    int unchanged = 0;

    Counts &operator+=(const Counts &other) {
        added += other.added;
        changed += other.changed;
        unchanged += other.unchanged;
        return *this;
    }
};

// How every file of one command is read and whether it is written.
struct LoadOptions {
    csv::ReadOptions csv;
    bool dryRun = false;
    bool replace = false; // menus: a menu with columns may be replaced
};

// Reports a long file's progress on a terminal: one line rewritten in
// place, at most a few times a second; nothing when not interactive.
class Progress {
public:
    Progress(QTextStream &err, bool interactive)
        : m_err(err)
        , m_interactive(interactive) {}
    ~Progress() { done(); }

    void show(const QString &file, qint64 done, qint64 total, const QString &unit);
    // Clears the line before other output.
    void done();

private:
    QTextStream &m_err;
    bool m_interactive;
    bool m_shown = false;
    qint64 m_lastMs = 0;
};

// Files of more rows than this show their progress.
inline constexpr qsizetype kProgressRows = 5000;

// The whole file, or a problem saying why it could not be read.
QByteArray readWholeFile(const QString &path, csv::Problems &problems);

// The file read as CSV, or nullopt after adding to problems why not.
std::optional<csv::Document> readDocument(const QString &path, const csv::ReadOptions &options,
                                          csv::Problems &problems);

// "3 acrescentadas, 1 alterada, 10 iguais" for rows of a table.
QString countsText(const Counts &counts);

} // namespace pla::admin::data
