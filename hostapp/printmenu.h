#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class MenuModel;
class QPagedPaintDevice;
class QPainter;

// What a printed month says around its cells.
struct PrintHeading {
    QString branch;  // "0001 – Filial Centro"
    QString service; // "00001 – Almoço"
    QString month;   // "Março de 2024"
    QString planner; // who prints it
    QDateTime printedAt;
};

// Prints a month's menu: A4 landscape by default, the heading at the top
// of every page, the day, weekday and diner columns repeated on every page
// and the dish columns spread over as many pages as they need (days too,
// when a page cannot hold them all), "página N de M" and who printed it
// when in the footer. The same pages go to a printer, its preview or a PDF.
class MenuPrinter {
public:
    MenuPrinter(const MenuModel &model, PrintHeading heading);

    // A4 landscape with 10 mm margins.
    static void setUpPage(QPagedPaintDevice &device);
    // Paints every page on the device as it is set up; returns how many.
    int print(QPagedPaintDevice &device) const;
    // Writes the pages as a PDF file; false when the file cannot be written.
    bool writePdf(const QString &path) const;

private:
    struct Page {
        QList<int> sections; // the model's, the fixed ones first
        int firstRow = 0;
        int rowCount = 0;
    };
    struct Layout;

    Layout layoutFor(QPagedPaintDevice &device) const;
    void paintPage(QPainter &painter, const Layout &layout, const Page &page, int number,
                   int pageCount) const;

    const MenuModel &m_model;
    PrintHeading m_heading;
};
