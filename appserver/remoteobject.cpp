#include "remoteobject.h"

#include <algorithm>

namespace pla::server {

void RemoteObject::add(RemoteMethod method) {
    const QString name = method.name;
    m_methods.insert(name, std::move(method));
}

const RemoteMethod *RemoteObject::find(const QString &method) const {
    auto found = m_methods.constFind(method);
    return found == m_methods.constEnd() ? nullptr : &*found;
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
