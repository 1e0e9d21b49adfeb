#pragma once

#include <core/datapacket.h>
#include <core/export.h>
#include <core/tdatetime.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace pla {

class TClientDataSet;

// Definition of a persistent field of a client dataset.
// (Every member has a default, so designated initializers may name only
// some of them without -Wmissing-field-initializers.)
struct PLA_CORE_EXPORT FieldDef {
    QString name{};
    FieldType type = FieldType::String;
    int size = 0;
    QString displayLabel{}; // empty: the field name
    int displayWidth = 0;   // characters; 0: from the size
    bool visible = true;
    bool calculated = false;
    QString displayFormat{}; // FormatDateTime pattern for dates, if any
};

// A field of a client dataset. It reads and writes the dataset's current
// row (the edit buffer while the row is being edited).
class PLA_CORE_EXPORT TField {
public:
    // Fills text for display (or editing); replaces the default text.
    using GetTextHandler = std::function<void(TField &field, QString &text, bool displayText)>;

    const QString &FieldName() const { return m_def.name; }
    FieldType DataType() const { return m_def.type; }
    int Size() const { return m_def.size; }
    QString DisplayLabel() const;
    int DisplayWidth() const;
    bool Visible() const { return m_def.visible; }
    bool Calculated() const { return m_def.calculated; }
    int Index() const { return m_index; }
    const FieldDef &definition() const { return m_def; }

    QVariant Value() const;
    void SetValue(const QVariant &value); // converted to the field's type (DataError)
    bool IsNull() const;

    QString AsString() const; // value as text; dates in the short date format
    void SetAsString(const QString &text);
    double AsFloat() const;
    qint64 AsInteger() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;

    // What a grid or pick list shows: OnGetText when set, otherwise the
    // display format or AsString.
    QString DisplayText() const;

    GetTextHandler OnGetText;

private:
    friend class TClientDataSet;
    TField(TClientDataSet *dataSet, FieldDef def, int index);

    TClientDataSet *m_dataSet;
    FieldDef m_def;
    int m_index;
};

// An in-memory dataset filled from a data packet: persistent fields, one
// active index, an optional filter, edit and post, calculated fields, and
// change notifications for the controls that show it.
class PLA_CORE_EXPORT TClientDataSet : public QObject {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject *parent = nullptr);
    ~TClientDataSet() override;

    // Persistent fields, defined before the dataset is first opened.
    TField *addField(const FieldDef &def);
    const QList<TField *> &Fields() const { return m_fieldList; }
    TField *FieldByName(const QString &name) const; // ProgrammingError when unknown
    TField *FindField(const QString &name) const;   // nullptr when unknown

    // Assigning a packet replaces every row and opens the dataset. Refused
    // (DataError naming the field, dataset unchanged) when a persistent
    // non-calculated field is missing from the packet or has an incompatible
    // type. Extra packet fields are ignored.
    void SetData(const DataPacket &packet);
    // The persistent non-calculated fields and all rows, in index order,
    // unfiltered, as posted.
    DataPacket Data() const;

    bool Active() const { return m_active; }
    void Close();

    // Navigation over the visible rows (index order, filter applied). Every
    // operation below raises ProgrammingError on a closed dataset, except the
    // index, filter and control settings, which may be made while closed.
    // Eof is set by a Next on the last row (the row stays current), Bof by
    // First or a Prior on the first row; both on an empty dataset.
    bool IsEmpty() const;
    int RecordCount() const;
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    int RecNo() const;         // 0-based position among visible rows, -1 when empty
    void MoveTo(int position); // to a visible row

    // Editing the current row. Post and Cancel outside edit mode do nothing;
    // moving, or changing the index or the filter, posts an edit first.
    // Writing a field outside edit mode raises ProgrammingError.
    void Edit();
    void Post();
    void Cancel();
    bool Editing() const { return m_editing; }

    // Active index on one or more fields, "A;B". Rows are always presented in
    // that order, stable for equal keys.
    void SetIndexFieldNames(const QString &fieldNames);
    QString IndexFieldNames() const { return m_indexFieldNames; }

    // Filter expression: FIELD = 'text' comparisons (also <>), joined with
    // AND / OR, parentheses allowed. Filtered switches it on or off.
    void SetFilter(const QString &expression); // ProgrammingError on a bad expression
    QString Filter() const { return m_filterText; }
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }

    // Controls stop following the dataset until the matching EnableControls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Runs for each row whose calculated fields need values; FieldByName
    // reads and writes that row while it runs.
    std::function<void(TClientDataSet &)> OnCalcFields;

    // Access for grids and pick lists: the visible row at a position, as
    // posted. Null / empty for a position that is no visible row, or when
    // closed: a control may repaint before it hears of a change.
    QVariant valueAt(int position, int fieldIndex) const;
    QString displayTextAt(int position, int fieldIndex) const;

Q_SIGNALS:
    void activeChanged(bool active);
    void rowsReplaced();           // opened, closed, new packet, filter or index change
    void rowChanged(int position); // a posted edit
    void currentRowChanged(int position);

private:
    friend class TField;
    struct Impl;
    void requireActive(const char *operation) const;
    QVariant fieldValue(int fieldIndex) const;
    void setFieldValue(int fieldIndex, const QVariant &value);
    void rebuildView(int keepRow);
    void sortRows();
    void filterRows();
    void recalc(int row);
    void calculate(QVariantList &values);
    void notifyReplaced();
    void notifyCurrent();

    std::unique_ptr<Impl> d;
    QList<TField *> m_fieldList;
    bool m_active = false;
    bool m_editing = false;
    bool m_filtered = false;
    int m_disableCount = 0;
    bool m_pendingReplaced = false;
    QString m_indexFieldNames;
    QString m_filterText;
};

// Presents a dataset to controls (grid, pick list, search button).
class PLA_CORE_EXPORT TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject *parent = nullptr)
        : QObject(parent) {}
    TDataSource(TClientDataSet *dataSet, QObject *parent = nullptr)
        : QObject(parent)
        , m_dataSet(dataSet) {}
    TClientDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TClientDataSet *dataSet) { m_dataSet = dataSet; }

private:
    TClientDataSet *m_dataSet = nullptr;
};

} // namespace pla
