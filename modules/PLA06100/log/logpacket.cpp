// The log packet's fields and codes, and the checks of IniProc's array.

#include "log/logpacket.h"

#include <core/exceptions.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantList>

using namespace Qt::StringLiterals;

namespace pla06100 {

namespace {

[[noreturn]] void refuseParameters(const QString &why) {
    throw pla::DataError(u"PLA06100: parâmetros inválidos: %1"_s.arg(why));
}

// The packet itself, or its JSON object as the menu server sends it.
pla::DataPacket packetOf(const QVariant &value) {
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<pla::DataPacket>()) {
        return value.value<pla::DataPacket>();
    }
    QJsonObject object;
    if (type == QMetaType::fromType<QJsonObject>()) {
        object = value.toJsonObject();
    } else if (type == QMetaType::fromType<QJsonValue>() && value.toJsonValue().isObject()) {
        object = value.toJsonValue().toObject();
    } else {
        refuseParameters(u"o log (posição 0) não é um pacote de dados."_s);
    }
    if (!pla::DataPacket::looksLikePacket(object)) {
        refuseParameters(u"o log (posição 0) não é um pacote de dados (faltam \"fields\" e "
                         "\"rows\")."_s);
    }
    try {
        return pla::DataPacket::fromJson(object);
    } catch (const pla::DataError &error) {
        refuseParameters(u"o log (posição 0) está mal formado: %1"_s.arg(error.message()));
    }
}

// Every field of the log present, and every row fitting the field's kind
// and width, as the dialog's dataset will take them.
void checkLog(const pla::DataPacket &packet) {
    const QList<pla::FieldDef> fields = logFieldDefs();
    for (const pla::FieldDef &field : fields) {
        if (packet.fieldIndex(field.name) < 0) {
            refuseParameters(u"o log (posição 0) não tem o campo %1."_s.arg(field.name));
        }
    }
    pla::TClientDataSet probe;
    for (const pla::FieldDef &field : fields) {
        probe.addField(field);
    }
    try {
        probe.SetData(packet);
    } catch (const pla::DataError &error) {
        refuseParameters(u"o log (posição 0) não serve: %1"_s.arg(error.message()));
    }
}

QString branchCodeOf(const QVariant &value, int position, const QString &what) {
    if (value.metaType() != QMetaType::fromType<QString>() ||
        value.toString().trimmed().isEmpty()) {
        refuseParameters(
            u"a filial de %1 (posição %2) deve ser um código em texto, não vazio."_s.arg(what).arg(
                position));
    }
    return value.toString().trimmed();
}

} // namespace

QList<pla::FieldDef> logFieldDefs() {
    using pla::FieldType;
    return {
        {.name = u"IDNUMERRO"_s, .type = FieldType::String, .size = 1},
        {.name = u"CDFILORIGLOG"_s, .type = FieldType::String, .size = 4},
        {.name = u"NMFILORIG"_s, .type = FieldType::String, .size = 30},
        {.name = u"CDFILDESTLOG"_s, .type = FieldType::String, .size = 4},
        {.name = u"NMFILDEST"_s, .type = FieldType::String, .size = 30},
        {.name = u"CDSERDESTLOG"_s, .type = FieldType::String, .size = 5},
        {.name = u"NMSERVICO"_s, .type = FieldType::String, .size = 40},
        {.name = u"DTCARDESTLOG"_s, .type = FieldType::DateTime},
        {.name = u"CDPRATLOG"_s, .type = FieldType::String, .size = 10},
        {.name = u"NMPRATORIG"_s, .type = FieldType::String, .size = 40},
        {.name = u"NMPRATDEST"_s, .type = FieldType::String, .size = 40},
    };
}

QString observationText(const QString &code) {
    const QString trimmed = code.trimmed();
    if (trimmed == kDishMissing) {
        return u"Prato não cadastrado no destino, dia deixado vazio"_s;
    }
    if (trimmed == kNameDiffers) {
        return u"Prato com outro nome no destino, copiado"_s;
    }
    return u"Observação de código \"%1\""_s.arg(trimmed);
}

LogParameters readParameters(const QVariant &params) {
    if (params.metaType() != QMetaType::fromType<QVariantList>()) {
        refuseParameters(u"é esperada uma lista de quatro valores."_s);
    }
    const QVariantList values = params.toList();
    if (values.size() != 4) {
        refuseParameters(
            u"é esperada uma lista de quatro valores, vieram %1."_s.arg(values.size()));
    }
    LogParameters parameters;
    parameters.log = packetOf(values.at(0));
    checkLog(parameters.log);
    parameters.originBranch = branchCodeOf(values.at(1), 1, u"origem"_s);
    parameters.destinationBranch = branchCodeOf(values.at(2), 2, u"destino"_s);
    if (values.at(3).metaType() != QMetaType::fromType<bool>()) {
        refuseParameters(
            u"o indicador de importação recente (posição 3) deve ser verdadeiro ou falso."_s);
    }
    parameters.justImported = values.at(3).toBool();
    return parameters;
}

} // namespace pla06100
