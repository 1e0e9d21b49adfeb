#include "remoteobject.h"

#include <algorithm>

namespace pla::server {

void RemoteObject::add(RemoteMethod method) {
    const QString name = method.name;
    if (method.maxPerBatch > 0)
        m_heavyNames.push_back('"' + name.toStdString() + '"');
    m_methods.insert(name, std::move(method));
}

const RemoteMethod *RemoteObject::find(const QString &method) const {
    auto found = m_methods.constFind(method);
    return found == m_methods.constEnd() ? nullptr : &*found;
}

bool RemoteObject::mayCallHeavyMethod(std::string_view body) const {
    return std::any_of(m_heavyNames.begin(), m_heavyNames.end(), [body](const std::string &name) {
        return body.find(name) != std::string_view::npos;
    });
}

QStringList RemoteObject::methodNames() const {
    QStringList names = m_methods.keys();
    std::sort(names.begin(), names.end());
    return names;
}

void ObjectRegistry::add(std::shared_ptr<const RemoteObject> object) {
    const QString name = object->name();
    m_objects.insert(name, std::move(object));
}

const RemoteObject *ObjectRegistry::find(const QString &name) const {
    auto found = m_objects.constFind(name);
    return found == m_objects.constEnd() ? nullptr : found->get();
}

QStringList ObjectRegistry::names() const {
    QStringList names = m_objects.keys();
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace pla::server
