/*
 * Keeps a table of typed rows in memory, loaded from a packet, with a cursor, index, filter,
 * calculated columns and edit buffer. Rows stay where the packet put them: sorting fills order
 * with row numbers, filtering copies the passing ones to visible, and the cursor counts in
 * visible. Fields hold no values; they go through the dataset, which picks the row to read or
 * write. Fields are added while closed, SetData opens the dataset, Edit copies the current row and
 * Post writes it back. Signals tell controls about changes, and DisableControls holds them back
 * until the matching EnableControls.
 */
#include <core/clientdataset.h>

#include <core/dateformat.h>
#include <core/exceptions.h>
#include <core/filterexpression.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Behaviour that callers may rely on, where a dataset could do otherwise:
// - Post and Cancel outside edit mode do nothing (the dataset is browsing).
// - Moving (First, Next, Prior, Last, MoveTo) and changing the index or the
//   filter while a row is being edited posts it first.
// - SetData or Close while a row is being edited drops the edit.
// - Edit on an empty dataset is a ProgrammingError: rows are only appended
//   by a packet.
// - Data() holds every row, unfiltered, in index order, with the values
//   posted so far (not an edit in progress).
// - valueAt and displayTextAt show posted values; they give nothing for a
//   position that is not a visible row or on a closed dataset, since a
//   control may repaint before it hears of a change.
// - A posted row that no longer passes the filter disappears; the row that
//   takes its place becomes current.
// - A Post reports rowChanged when the visible rows keep their places, and
//   rowsReplaced plus currentRowChanged when the row moved (its key changed)
//   or the filter dropped it. Edit and Cancel report nothing: controls show
//   posted values.
// - The filter reads a field's AsString; a null field reads as "".
// - Index, filter and control settings may be made while closed; reading or
//   moving needs an open dataset.

namespace pla {

namespace {

// The size goes along for the string types alone; other types carry 0, whatever their definition
// says.
PacketField packetFieldOf(const FieldDef &def) {
    return PacketField{def.name, def.type, isStringType(def.type) ? def.size : 0};
}

// Says whether a packet column may fill a field. The two string types are interchangeable, and an
// Integer column may fill a Float field, but a Float column may not fill an Integer field.
bool compatibleTypes(FieldType fieldType, FieldType packetType) {
    if (isStringType(fieldType))
        return isStringType(packetType);
    if (fieldType == FieldType::Float)
        return packetType == FieldType::Float || packetType == FieldType::Integer;
    return fieldType == packetType;
}

// Group separators are neither written nor accepted, so a number written here can be read back.
// Where the comma is the decimal sign and the dot groups digits, "1.234" is refused instead of
// being read as 1234.
QLocale numberLocale() {
    QLocale locale = hostLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// Floats as the platform writes them: up to 15 significant digits, no
// trailing ".0", the locale's decimal separator.
QString floatText(double value) {
    return numberLocale().toString(value, 'g', 15);
}

// The locale's form is tried first, then the C form with a decimal point. In a comma locale "1,5"
// passes the first attempt, and "1.5" fails it and passes the second. The last test refuses text
// that parses as infinity or NaN. The value is written even on failure, so callers must test the
// result first.
bool parseFloat(const QString &text, double *value) {
    bool ok = false;
    *value = numberLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        *value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(*value);
}

// The unformatted text of a value, used by AsString, by the filter and by DisplayText when nothing
// more specific applies. The Boolean words are fixed and do not follow the locale; SetAsString
// accepts the same two words.
QString valueText(const FieldDef &def, const QVariant &value) {
    if (!value.isValid())
        return {};
    switch (def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        return value.toString();
    case FieldType::DateTime:
        return DateToStr(value.value<TDateTime>());
    case FieldType::Float:
        return floatText(value.toDouble());
    case FieldType::Integer:
        return QString::number(value.toLongLong());
    case FieldType::Boolean:
        return value.toBool() ? u"True"_s : u"False"_s;
    }
    return {};
}

// Needs nothing but operator< and gives exactly -1, 0 or 1.
template <typename T> int threeWay(const T &a, const T &b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Index order: nulls first, then by the field's kind.
int compareValues(const QVariant &a, const QVariant &b, FieldType type) {
    // Works by subtraction: a null against a value gives 0 - 1 = -1, so the null sorts first, and
    // two nulls give 0 and count as equal keys.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        // QString::compare promises just the sign of its result, so threeWay against 0 turns it
        // into -1, 0 or 1. The comparison is case-sensitive and by character code, which puts "Z"
        // before "a".
        return threeWay(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive), 0);
    case FieldType::DateTime:
        return threeWay(a.value<TDateTime>().value(), b.value<TDateTime>().value());
    case FieldType::Float:
        return threeWay(a.toDouble(), b.toDouble());
    case FieldType::Integer:
        return threeWay(a.toLongLong(), b.toLongLong());
    case FieldType::Boolean:
        return threeWay(a.toBool(), b.toBool());
    }
    return 0;
}

// The leading space belongs to the name, so messages write "dados%1" without a gap and still read
// well when the dataset has no name.
QString datasetName(const QObject *dataSet) {
    return dataSet->objectName().isEmpty() ? QString() : u" "_s + dataSet->objectName();
}

} // namespace

// Separates what a load replaces (Rows) from the settings that outlive SetData and Close (index
// and filter). Example: rows with keys C, A, B give order 1, 2, 0; a filter that drops A leaves
// visible 2, 0; current 0 then means row 2, the one with key B.
struct TClientDataSet::Impl {
    // The rows and the cursor: what SetData replaces and restores on failure.
    struct Rows {
        QList<QVariantList> rows; // packet order; one value per field, calculated ones included
        QList<int> order;         // row numbers in index order
        QList<int> visible;       // order with the filter applied
        // Must be brought back into range whenever visible is rebuilt, since currentRow uses it as
        // a subscript.
        int current = -1;         // position in visible; -1 when there is none
        bool bof = true;
        bool eof = true;
        // Copy of the current row that Edit makes; it means something only while m_editing is set.
        QVariantList editBuffer;
    };
    Rows data;
    // Field indexes, most significant key first. When empty, the rows stay in packet order.
    QList<int> indexColumns;
    // Stored even when filtering is off; filterRows applies it only when m_filtered is set.
    detail::FilterExpression filter;

    // While OnCalcFields runs the fields read and write the row being
    // calculated; while a control asks for a row's text they read that row.
    QVariantList *calcRow = nullptr;
    // Rows seen through this pointer are read-only: setFieldValue refuses to write while it is
    // set, unless a calculation is running.
    const QVariantList *readRow = nullptr;

    // The open or closed state at the outermost DisableControls, which EnableControls compares
    // with the state it finds.
    bool activeWhenDisabled = false;

    // Turns the cursor position into a row number in rows. Unlike the position, that number stays
    // the same through sorting and filtering.
    int currentRow() const { return data.current < 0 ? -1 : data.visible.at(data.current); }
};

// Points the fields at another row for as long as it lives.
class RowRedirect {
public:
    // Keeps a reference to the pointer itself and remembers its old value. Redirects can therefore
    // nest, and the old row comes back even when a handler raises.
    RowRedirect(const QVariantList *&slot, const QVariantList *row)
        : m_slot(slot)
        , m_saved(slot) {
        m_slot = row;
    }
    ~RowRedirect() { m_slot = m_saved; }
    RowRedirect(const RowRedirect &) = delete;
    RowRedirect &operator=(const RowRedirect &) = delete;

private:
    const QVariantList *&m_slot;
    const QVariantList *m_saved;
};

// ---------------------------------------------------------------- TField

TField::TField(TClientDataSet *dataSet, FieldDef def, int index)
    : m_dataSet(dataSet)
    , m_def(std::move(def))
    , m_index(index) {}

QString TField::DisplayLabel() const {
    return m_def.displayLabel.isEmpty() ? m_def.name : m_def.displayLabel;
}

// A positive width in the definition wins. Otherwise a string is as wide as its size, and the
// other types have fixed widths.
int TField::DisplayWidth() const {
    if (m_def.displayWidth > 0)
        return m_def.displayWidth;
    switch (m_def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        return m_def.size;
    case FieldType::DateTime:
        return 18;
    case FieldType::Float:
    case FieldType::Integer:
        return 10;
    case FieldType::Boolean:
        return 5;
    }
    return 10;
}

QVariant TField::Value() const {
    m_dataSet->requireActive("Value");
    return m_dataSet->fieldValue(m_index);
}

// Text meant for a field that is not a string is parsed by SetAsString, so that the locale's
// number and date forms apply. Other values go straight to the conversion in setFieldValue.
void TField::SetValue(const QVariant &value) {
    m_dataSet->requireActive("SetValue");
    if (value.typeId() == QMetaType::QString && !isStringType(m_def.type)) {
        SetAsString(value.toString());
        return;
    }
    m_dataSet->setFieldValue(m_index, value);
}

// Also true on an open dataset with no current row, because fieldValue then gives an invalid
// value.
bool TField::IsNull() const {
    m_dataSet->requireActive("IsNull");
    return !m_dataSet->fieldValue(m_index).isValid();
}

QString TField::AsString() const {
    m_dataSet->requireActive("AsString");
    return valueText(m_def, m_dataSet->fieldValue(m_index));
}

// A string field takes the text as it is, spaces and empty text included. For the other types
// blank text means null, and text that does not parse raises DataError before the field is
// touched.
void TField::SetAsString(const QString &text) {
    m_dataSet->requireActive("SetAsString");
    if (isStringType(m_def.type)) {
        m_dataSet->setFieldValue(m_index, text);
        return;
    }
    // Throws on each call, so the code after a failed check is reached only with a parsed value.
    const auto refuse = [&] {
        throw DataError(u"\"%1\" não é um valor válido para o campo %2"_s.arg(text, m_def.name));
    };
    if (text.trimmed().isEmpty()) {
        m_dataSet->setFieldValue(m_index, QVariant());
        return;
    }
    switch (m_def.type) {
    case FieldType::DateTime: {
        bool ok = false;
        const TDateTime date = StrToDate(text.trimmed(), &ok);
        if (!ok)
            refuse();
        m_dataSet->setFieldValue(m_index, QVariant::fromValue(date));
        return;
    }
    case FieldType::Float: {
        double number = 0;
        if (!parseFloat(text, &number))
            refuse();
        m_dataSet->setFieldValue(m_index, number);
        return;
    }
    case FieldType::Integer: {
        bool ok = false;
        const qint64 number = text.trimmed().toLongLong(&ok);
        if (!ok)
            refuse();
        m_dataSet->setFieldValue(m_index, QVariant::fromValue(number));
        return;
    }
    case FieldType::Boolean: {
        const QString word = text.trimmed();
        if (word.compare(u"true"_s, Qt::CaseInsensitive) == 0)
            m_dataSet->setFieldValue(m_index, true);
        else if (word.compare(u"false"_s, Qt::CaseInsensitive) == 0)
            m_dataSet->setFieldValue(m_index, false);
        else
            refuse();
        return;
    }
    // Strings have returned above; the cases are here to keep the switch complete.
    case FieldType::String:
    case FieldType::FixedString:
        break;
    }
}

// Null reads as 0. A string is parsed as in parseFloat and a date gives its numeric value. Cases
// that cannot convert break out of the switch to the throw at the end.
double TField::AsFloat() const {
    m_dataSet->requireActive("AsFloat");
    const QVariant value = m_dataSet->fieldValue(m_index);
    if (!value.isValid())
        return 0.0;
    switch (m_def.type) {
    case FieldType::Float:
    case FieldType::Integer:
        return value.toDouble();
    case FieldType::DateTime:
        return value.value<TDateTime>().value();
    case FieldType::String:
    case FieldType::FixedString: {
        double number = 0;
        if (parseFloat(value.toString(), &number))
            return number;
        break;
    }
    case FieldType::Boolean:
        break;
    }
    throw DataError(
        u"\"%1\" não é um número válido (campo %2)"_s.arg(valueText(m_def, value), m_def.name));
}

qint64 TField::AsInteger() const {
    m_dataSet->requireActive("AsInteger");
    const QVariant value = m_dataSet->fieldValue(m_index);
    if (!value.isValid())
        return 0;
    switch (m_def.type) {
    case FieldType::Integer:
        return value.toLongLong();
    case FieldType::Float: {
        // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        const double number = std::round(value.toDouble());
        // The limit lies just under the largest qint64, about 9.22e18, since casting a double
        // outside the range is undefined. NaN fails the comparison too and ends at the throw.
        if (std::abs(number) < 9.2e18)
            return qint64(number);
        break;
    }
    case FieldType::String:
    case FieldType::FixedString: {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
        break;
    }
    case FieldType::DateTime:
    case FieldType::Boolean:
        break;
    }
    throw DataError(
        u"\"%1\" não é um inteiro válido (campo %2)"_s.arg(valueText(m_def, value), m_def.name));
}

bool TField::AsBoolean() const {
    m_dataSet->requireActive("AsBoolean");
    const QVariant value = m_dataSet->fieldValue(m_index);
    // Tested before the type, so a null field of another type gives false where a filled one
    // raises.
    if (!value.isValid())
        return false;
    if (m_def.type == FieldType::Boolean)
        return value.toBool();
    throw DataError(u"O campo %1 não é lógico"_s.arg(m_def.name));
}

// Null gives a default TDateTime. Numbers are taken as the date's numeric value, the reverse of
// AsFloat on a date field, and strings go through StrToDate.
TDateTime TField::AsDateTime() const {
    m_dataSet->requireActive("AsDateTime");
    const QVariant value = m_dataSet->fieldValue(m_index);
    if (!value.isValid())
        return {};
    switch (m_def.type) {
    case FieldType::DateTime:
        return value.value<TDateTime>();
    case FieldType::Float:
    case FieldType::Integer:
        return TDateTime(value.toDouble());
    case FieldType::String:
    case FieldType::FixedString: {
        bool ok = false;
        const TDateTime date = StrToDate(value.toString().trimmed(), &ok);
        if (ok)
            return date;
        break;
    }
    case FieldType::Boolean:
        break;
    }
    throw DataError(
        u"\"%1\" não é uma data válida (campo %2)"_s.arg(valueText(m_def, value), m_def.name));
}

QString TField::DisplayText() const {
    m_dataSet->requireActive("DisplayText");
    // The handler decides the whole text: it starts from an empty string, and displayFormat is not
    // applied. A handler that reads fields sees the row fieldValue picks, which under
    // displayTextAt is the row being painted.
    if (OnGetText) {
        QString text;
        // The handler takes the field it describes; it is this dataset's own.
        OnGetText(const_cast<TField &>(*this), text, true);
        return text;
    }
    if (m_def.type == FieldType::DateTime && !m_def.displayFormat.isEmpty()) {
        const QVariant value = m_dataSet->fieldValue(m_index);
        return value.isValid() ? FormatDateTime(m_def.displayFormat, value.value<TDateTime>())
                               : QString();
    }
    return valueText(m_def, m_dataSet->fieldValue(m_index));
}

// -------------------------------------------------------- TClientDataSet

TClientDataSet::TClientDataSet(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Impl>()) {}

// The fields are plain pointers created in addField and owned here, so callers must not delete
// them or keep them longer than the dataset.
TClientDataSet::~TClientDataSet() {
    qDeleteAll(m_fieldList);
}

// Fields are fixed while open because a stored row holds one value per field, found by the field's
// index. That index is the position in m_fieldList, so fields must stay in the order they were
// added.
TField *TClientDataSet::addField(const FieldDef &def) {
    if (m_active)
        throw ProgrammingError(
            u"Campos persistentes são definidos com o conjunto de dados%1 fechado (%2)"_s.arg(
                datasetName(this), def.name));
    if (def.name.isEmpty())
        throw ProgrammingError(u"Campo sem nome no conjunto de dados%1"_s.arg(datasetName(this)));
    if (FindField(def.name))
        throw ProgrammingError(
            u"Campo repetido no conjunto de dados%1: %2"_s.arg(datasetName(this), def.name));
    if (isStringType(def.type) && def.size <= 0)
        throw ProgrammingError(u"Campo %1 sem tamanho"_s.arg(def.name));
    auto *field = new TField(this, def, int(m_fieldList.size()));
    m_fieldList.append(field);
    return field;
}

// Ignores case, so addField also refuses a name that differs from an existing one only in case.
// Gives null when there is no match, where FieldByName raises.
TField *TClientDataSet::FindField(const QString &name) const {
    for (TField *field : m_fieldList) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

TField *TClientDataSet::FieldByName(const QString &name) const {
    if (TField *field = FindField(name))
        return field;
    throw ProgrammingError(
        u"Campo não encontrado no conjunto de dados%1: %2"_s.arg(datasetName(this), name));
}

void TClientDataSet::requireActive(const char *operation) const {
    if (!m_active)
        throw ProgrammingError(
            u"Operação não permitida: o conjunto de dados%1 está fechado (%2)"_s.arg(
                datasetName(this), QLatin1String(operation)));
}

// Matches the columns, converts the rows into a separate Rows, swaps it in, calculates, builds the
// view and then notifies. An error while matching or converting leaves the dataset as it was, edit
// in progress included; an error in OnCalcFields is undone from the saved copy.
void TClientDataSet::SetData(const DataPacket &packet) {
    // Everything is checked before anything changes.
    struct Source {
        // -1 marks a calculated field, which takes nothing from the packet.
        int packetColumn;
        PacketField target;
    };
    // Subscripted by field index, so packet columns may come in a different order and extra ones
    // are ignored.
    QList<Source> sources(m_fieldList.size(), Source{-1, {}});
    for (TField *field : std::as_const(m_fieldList)) {
        if (field->Calculated())
            continue;
        const int column = packet.fieldIndex(field->FieldName());
        if (column < 0)
            throw DataError(u"Pacote de dados sem o campo %1"_s.arg(field->FieldName()));
        const FieldType packetType = packet.fields().at(column).type;
        if (!compatibleTypes(field->DataType(), packetType))
            throw DataError(u"Campo %1: tipo %2 no pacote, %3 no conjunto de dados"_s.arg(
                field->FieldName(), fieldTypeName(packetType), fieldTypeName(field->DataType())));
        sources[field->Index()] = Source{column, packetFieldOf(field->definition())};
    }

    Impl::Rows loaded;
    loaded.rows.reserve(packet.rows().size());
    QString error;
    for (int rowIndex = 0; rowIndex < packet.rows().size(); ++rowIndex) {
        const QVariantList &packetRow = packet.rows().at(rowIndex);
        // Starts with invalid values, so calculated fields are null until recalc fills them.
        QVariantList row(m_fieldList.size());
        for (int i = 0; i < sources.size(); ++i) {
            const Source &source = sources.at(i);
            if (source.packetColumn < 0)
                continue;
            row[i] = toFieldValue(source.target, packetRow.value(source.packetColumn), &error);
            // The message counts rows from 1.
            if (!error.isEmpty())
                throw DataError(u"Pacote de dados: linha %1, campo %2: %3"_s.arg(
                    QString::number(rowIndex + 1), source.target.name, error));
        }
        loaded.rows.append(std::move(row));
    }

    // Qt lists share their data until one side changes, so this copy costs little.
    const Impl::Rows saved = d->data;
    const bool wasActive = m_active;
    const bool wasEditing = m_editing;
    d->data = std::move(loaded);
    // Must be set before recalc: the handler works through the fields, and those raise on a closed
    // dataset.
    m_active = true;
    m_editing = false;
    try {
        for (int row = 0; row < d->data.rows.size(); ++row)
            recalc(row);
    } catch (...) {
        // No signal has been sent yet, so after the restore controls have nothing to undo.
        d->data = saved;
        m_active = wasActive;
        m_editing = wasEditing;
        throw;
    }
    // Comes after the calculation because the filter may test calculated fields. -1 means there is
    // no row to keep, so the cursor goes to the first visible row.
    rebuildView(-1);
    if (!wasActive) {
        // While controls are disabled, EnableControls sends this signal by comparing the two
        // states.
        if (m_disableCount == 0)
            Q_EMIT activeChanged(true);
    }
    notifyReplaced();
    notifyCurrent();
}

DataPacket TClientDataSet::Data() const {
    requireActive("Data");
    QList<PacketField> fields;
    // Maps packet columns to field indexes, leaving out calculated fields: for A, a calculated B,
    // and C it holds 0 and 2.
    QList<int> columns;
    for (TField *field : m_fieldList) {
        if (field->Calculated())
            continue;
        fields.append(packetFieldOf(field->definition()));
        columns.append(field->Index());
    }
    DataPacket packet(fields);
    // Walks order rather than visible, so rows hidden by the filter are included.
    for (int row : std::as_const(d->data.order)) {
        const QVariantList &values = d->data.rows.at(row);
        QVariantList out;
        out.reserve(columns.size());
        for (int column : std::as_const(columns))
            out.append(values.at(column));
        packet.appendRow(std::move(out));
    }
    return packet;
}

// All state is reset before the first signal, so listeners already see a closed dataset and
// receive position -1. Fields, index and filter remain for the next SetData.
void TClientDataSet::Close() {
    if (!m_active)
        return;
    m_editing = false;
    d->data = Impl::Rows();
    m_active = false;
    if (m_disableCount == 0)
        Q_EMIT activeChanged(false);
    notifyReplaced();
    notifyCurrent();
}

bool TClientDataSet::IsEmpty() const {
    requireActive("IsEmpty");
    return d->data.visible.isEmpty();
}

int TClientDataSet::RecordCount() const {
    requireActive("RecordCount");
    return int(d->data.visible.size());
}

void TClientDataSet::First() {
    requireActive("First");
    Post();
    // Read after Post, which may itself move the cursor and report it; comparing with an older
    // position could repeat or miss a signal.
    const int before = d->data.current;
    d->data.current = d->data.visible.isEmpty() ? -1 : 0;
    d->data.bof = true;
    d->data.eof = d->data.visible.isEmpty();
    if (d->data.current != before)
        notifyCurrent();
}

// Eof becomes true on the step beyond the last row, not on reaching it, and the cursor then stays
// put. With two rows, the first Next goes to 1 with Eof false, and the second stays at 1 with Eof
// true. A loop that runs until Eof thus handles the last row too.
void TClientDataSet::Next() {
    requireActive("Next");
    Post();
    Impl::Rows &data = d->data;
    if (data.eof)
        return;
    data.bof = false;
    if (data.current + 1 < data.visible.size()) {
        ++data.current;
        notifyCurrent();
    } else {
        data.eof = true;
    }
}

// The mirror of Next: Bof becomes true on a step back from position 0, and the cursor stays there.
void TClientDataSet::Prior() {
    requireActive("Prior");
    Post();
    Impl::Rows &data = d->data;
    if (data.bof)
        return;
    data.eof = false;
    if (data.current > 0) {
        --data.current;
        notifyCurrent();
    } else {
        data.bof = true;
    }
}

void TClientDataSet::Last() {
    requireActive("Last");
    Post();
    const int before = d->data.current;
    // Gives -1 when no row is visible, the value that stands for no current row.
    d->data.current = int(d->data.visible.size()) - 1;
    d->data.eof = true;
    d->data.bof = d->data.visible.isEmpty();
    if (d->data.current != before)
        notifyCurrent();
}

bool TClientDataSet::Eof() const {
    requireActive("Eof");
    return d->data.eof;
}

bool TClientDataSet::Bof() const {
    requireActive("Bof");
    return d->data.bof;
}

// Counts from 0 within the visible rows; -1 when there is no current row.
int TClientDataSet::RecNo() const {
    requireActive("RecNo");
    return d->data.current;
}

void TClientDataSet::MoveTo(int position) {
    requireActive("MoveTo");
    Post();
    // Checked after Post, because posting may drop a row from the view and make the last position
    // invalid.
    if (position < 0 || position >= d->data.visible.size())
        throw ProgrammingError(u"Posição %1 fora do conjunto de dados%2 (%3 registros)"_s.arg(
            QString::number(position), datasetName(this), QString::number(d->data.visible.size())));
    const int before = d->data.current;
    d->data.current = position;
    // Both flags are cleared even at the ends: after MoveTo(0), Bof is false until Prior is tried.
    d->data.bof = false;
    d->data.eof = false;
    if (position != before)
        notifyCurrent();
}

void TClientDataSet::Edit() {
    requireActive("Edit");
    // A second Edit keeps the values already typed instead of copying the row again.
    if (m_editing)
        return;
    if (d->data.current < 0)
        throw ProgrammingError(
            u"Operação não permitida: o conjunto de dados%1 está vazio (Edit)"_s.arg(
                datasetName(this)));
    d->data.editBuffer = d->data.rows.at(d->currentRow());
    m_editing = true;
}

// Calculates on a copy, compares the keys, stores the row, then sorts and filters as far as needed
// and finds the row again by its number. The listeners are called last, when the dataset is
// consistent and out of edit mode.
void TClientDataSet::Post() {
    requireActive("Post");
    if (!m_editing)
        return;
    Impl::Rows &data = d->data;
    // A copy, so that a raise in calculate leaves the edit buffer as the user filled it.
    QVariantList values = data.editBuffer;
    calculate(values); // may raise: the row then stays in edit mode
    // Sorting and filtering never move entries in rows, so this number still finds the row after
    // both.
    const int row = d->currentRow();
    bool keyChanged = false;
    // Must run before the row is overwritten, as it needs the old and the new key values.
    for (int column : std::as_const(d->indexColumns))
        keyChanged = keyChanged || compareValues(data.rows.at(row).at(column), values.at(column),
                                                 m_fieldList.at(column)->DataType()) != 0;
    data.rows[row] = std::move(values);
    data.editBuffer.clear();
    // Cleared before any signal, so a listener that moves the cursor does not post again.
    m_editing = false;

    const QList<int> visibleBefore = data.visible;
    const int positionBefore = data.current;
    if (keyChanged)
        sortRows();
    // Any field may appear in the filter, so with filtering on the view is rebuilt even when the
    // key is unchanged.
    if (keyChanged || m_filtered)
        filterRows();
    const int position = int(data.visible.indexOf(row));
    if (position >= 0) {
        data.current = position;
    } else {
        // With three visible rows and the last one dropped, min(2, 1) = 1 selects the new last
        // row. If the only row is dropped, min(0, -1) = -1.
        data.current = std::min(positionBefore, int(data.visible.size()) - 1);
        data.bof = data.visible.isEmpty();
        data.eof = data.visible.isEmpty();
    }
    // The row was visible before, so equal lists mean it still is, and position is valid for the
    // signal.
    if (data.visible == visibleBefore) {
        // While controls are disabled a single changed row is remembered as a full replacement.
        if (m_disableCount > 0)
            m_pendingReplaced = true;
        else
            Q_EMIT rowChanged(position);
    } else {
        notifyReplaced();
        notifyCurrent();
    }
}

void TClientDataSet::Cancel() {
    requireActive("Cancel");
    m_editing = false;
    d->data.editBuffer.clear();
}

// Takes names separated by semicolons, most significant first, as in "Name; Date"; empty parts are
// skipped and spaces trimmed. Names are resolved before anything changes, so an unknown one raises
// with the old index and any edit intact.
void TClientDataSet::SetIndexFieldNames(const QString &fieldNames) {
    QList<int> columns;
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const TField *field = FieldByName(name.trimmed());
        if (field->Calculated())
            throw ProgrammingError(
                u"Campo calculado %1 não pode fazer parte do índice"_s.arg(field->FieldName()));
        columns.append(field->Index());
    }
    // Posts while the old index is still set, because Post compares keys by indexColumns and sorts
    // with them.
    if (m_active)
        Post();
    d->indexColumns = columns;
    m_indexFieldNames = fieldNames;
    if (!m_active)
        return;
    // The row number is read before sorting, so the cursor stays on the same record at its new
    // position.
    rebuildView(d->currentRow());
    notifyReplaced();
    notifyCurrent();
}

void TClientDataSet::SetFilter(const QString &expression) {
    // Built and bound in a local, so if either step raises, the old filter and its text stay in
    // place.
    detail::FilterExpression filter(expression);
    // Names become column numbers here, so filterRows can fetch values by index. -1 stands for a
    // name that is not a field.
    filter.bindColumns([this](const QString &name) {
        const TField *field = FindField(name);
        return field ? field->Index() : -1;
    });
    // With filtering off or the dataset closed, the expression is just stored and an edit in
    // progress goes on.
    const bool visibleChange = m_active && m_filtered;
    if (visibleChange)
        Post();
    d->filter = std::move(filter);
    m_filterText = expression;
    if (!visibleChange)
        return;
    rebuildView(d->currentRow());
    notifyReplaced();
    notifyCurrent();
}

void TClientDataSet::SetFiltered(bool filtered) {
    if (filtered == m_filtered)
        return;
    // Must precede the change of m_filtered, which Post reads to decide whether to filter again.
    if (m_active)
        Post();
    m_filtered = filtered;
    // Such a filter shows the same rows whether on or off, so there is no view to rebuild and
    // nothing to report.
    if (!m_active || d->filter.matchesEverything())
        return;
    rebuildView(d->currentRow());
    notifyReplaced();
    notifyCurrent();
}

// Calls nest, and only the outermost records the state; each needs its own EnableControls.
void TClientDataSet::DisableControls() {
    if (m_disableCount++ == 0) {
        d->activeWhenDisabled = m_active;
        m_pendingReplaced = false;
    }
}

void TClientDataSet::EnableControls() {
    // An unmatched call returns before the decrement, so the count cannot go below zero. Inner
    // calls only count down.
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    // A dataset closed and reopened in between sends no activeChanged; the replacement noted in
    // m_pendingReplaced covers it.
    if (m_active != d->activeWhenDisabled)
        Q_EMIT activeChanged(m_active);
    if (m_pendingReplaced) {
        m_pendingReplaced = false;
        Q_EMIT rowsReplaced();
    }
    // Sent even when the cursor did not move, since notifyCurrent keeps no record of what it held
    // back.
    Q_EMIT currentRowChanged(m_active ? d->data.current : -1);
}

// The position counts in visible. Reads the stored row directly, so neither the edit buffer nor a
// redirect affects the result.
QVariant TClientDataSet::valueAt(int position, int fieldIndex) const {
    if (!m_active || position < 0 || position >= d->data.visible.size() || fieldIndex < 0 ||
        fieldIndex >= m_fieldList.size())
        return {};
    return d->data.rows.at(d->data.visible.at(position)).at(fieldIndex);
}

QString TClientDataSet::displayTextAt(int position, int fieldIndex) const {
    if (!m_active || position < 0 || position >= d->data.visible.size() || fieldIndex < 0 ||
        fieldIndex >= m_fieldList.size())
        return {};
    // Makes DisplayText and its OnGetText handler read this row without moving the cursor or
    // sending signals.
    const RowRedirect redirect(d->readRow, &d->data.rows.at(d->data.visible.at(position)));
    return m_fieldList.at(fieldIndex)->DisplayText();
}

// The order of the tests matters. A calculation wins because its handler must see the row being
// calculated, and a displayed row comes before the edit buffer so that painting shows posted
// values. The current row comes last.
QVariant TClientDataSet::fieldValue(int fieldIndex) const {
    if (d->calcRow)
        return d->calcRow->at(fieldIndex);
    if (d->readRow)
        return d->readRow->at(fieldIndex);
    if (m_editing)
        return d->data.editBuffer.at(fieldIndex);
    if (d->data.current < 0)
        return {};
    return d->data.rows.at(d->currentRow()).at(fieldIndex);
}

// Inside OnCalcFields only calculated fields may be set. Outside it, the dataset must be in edit
// mode and calculated fields are refused.
void TClientDataSet::setFieldValue(int fieldIndex, const QVariant &value) {
    const TField *field = m_fieldList.at(fieldIndex);
    if (d->calcRow) {
        if (!field->Calculated())
            throw ProgrammingError(
                u"Em OnCalcFields só os campos calculados recebem valor (%1)"_s.arg(
                    field->FieldName()));
    } else if (d->readRow || !m_editing) {
        throw ProgrammingError(
            u"Dataset não está em modo de edição (campo %1)"_s.arg(field->FieldName()));
    } else if (field->Calculated()) {
        throw ProgrammingError(
            u"O campo calculado %1 só recebe valor em OnCalcFields"_s.arg(field->FieldName()));
    }
    QString error;
    // Converted before it is stored, so a value that fails leaves the old one in place.
    const QVariant converted = toFieldValue(packetFieldOf(field->definition()), value, &error);
    if (!error.isEmpty())
        throw DataError(u"Valor inválido para o campo %1: %2"_s.arg(field->FieldName(), error));
    if (d->calcRow)
        (*d->calcRow)[fieldIndex] = converted;
    else
        d->data.editBuffer[fieldIndex] = converted;
}

// keepRow is a row number, not a position. If that row is still visible the cursor follows it and
// both end flags are cleared; otherwise the cursor goes to the first row, as after First. Sends no
// signals; callers do that afterwards.
void TClientDataSet::rebuildView(int keepRow) {
    sortRows();
    filterRows();
    Impl::Rows &data = d->data;
    const int position = keepRow < 0 ? -1 : int(data.visible.indexOf(keepRow));
    if (position >= 0) {
        data.current = position;
        data.bof = false;
        data.eof = false;
    } else {
        data.current = data.visible.isEmpty() ? -1 : 0;
        data.bof = true;
        data.eof = data.visible.isEmpty();
    }
}

void TClientDataSet::sortRows() {
    Impl::Rows &data = d->data;
    data.order.resize(data.rows.size());
    // Starts from packet order each time, not from the previous order, which is what lets ties
    // fall back to packet order.
    for (int i = 0; i < data.order.size(); ++i)
        data.order[i] = i;
    if (d->indexColumns.isEmpty())
        return;
    // Stable: rows with equal keys keep their packet order.
    std::stable_sort(data.order.begin(), data.order.end(), [this, &data](int a, int b) {
        // The first column that differs decides; later ones break ties.
        for (int column : std::as_const(d->indexColumns)) {
            const int result = compareValues(data.rows.at(a).at(column), data.rows.at(b).at(column),
                                             m_fieldList.at(column)->DataType());
            if (result != 0)
                return result < 0;
        }
        // Equal keys must give false both ways round, as std::stable_sort needs a strict ordering.
        return false;
    });
}

// Needs an up-to-date order, whose sequence visible keeps. It does not touch the cursor, so the
// caller must set current afterwards.
void TClientDataSet::filterRows() {
    Impl::Rows &data = d->data;
    if (!m_filtered || d->filter.matchesEverything()) {
        data.visible = data.order;
        return;
    }
    data.visible.clear();
    for (int row : std::as_const(data.order)) {
        const QVariantList &values = data.rows.at(row);
        const bool passes = d->filter.matches([this, &values](int column) {
            // Tests the plain text, so displayFormat and OnGetText have no influence on which rows
            // pass.
            return valueText(m_fieldList.at(column)->definition(), values.at(column));
        });
        if (passes)
            data.visible.append(row);
    }
}

// Writes into the stored row itself; SetData restores the old rows if the handler raises.
void TClientDataSet::recalc(int row) {
    calculate(d->data.rows[row]);
}

// Runs OnCalcFields with the fields pointed at the given list, which is a stored row for recalc
// and a private copy for Post.
void TClientDataSet::calculate(QVariantList &values) {
    if (!OnCalcFields)
        return;
    bool anyCalculated = false;
    for (const TField *field : std::as_const(m_fieldList)) {
        if (field->Calculated()) {
            // Cleared first, so a field the handler leaves alone ends up null instead of keeping
            // its earlier result.
            values[field->Index()] = QVariant();
            anyCalculated = true;
        }
    }
    if (!anyCalculated)
        return;
    // Put back on both ways out: the pointer refers to the caller's list, and left set it would
    // send later reads and writes there.
    QVariantList *saved = d->calcRow;
    d->calcRow = &values;
    try {
        OnCalcFields(*this);
    } catch (...) {
        d->calcRow = saved;
        throw;
    }
    d->calcRow = saved;
}

// Callers send this before notifyCurrent, because the position counts in the new rows. While
// controls are disabled, any number of replacements becomes one signal.
void TClientDataSet::notifyReplaced() {
    if (m_disableCount > 0) {
        m_pendingReplaced = true;
        return;
    }
    Q_EMIT rowsReplaced();
}

void TClientDataSet::notifyCurrent() {
    // EnableControls reports the position once controls follow again.
    if (m_disableCount > 0)
        return;
    // A closed dataset reports -1, as an empty one does.
    Q_EMIT currentRowChanged(m_active ? d->data.current : -1);
}

} // namespace pla
