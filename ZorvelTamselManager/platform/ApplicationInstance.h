#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// The one running copy of the application for a user and a data folder. A start claims the
// copy's well-known name on the session bus, the desktop's way of keeping an application single:
// the first start keeps the name and answers the freedesktop Application interface's Activate
// there; a later start asks the holder to come forward and ends. The name is derived from the
// user and the data folder, so copies over other data folders (other users, the tests' homes)
// run side by side on one bus.
//
// The bus name alone does not guard the files: a copy on another bus (another session's, or none
// at all) would not see it. So the first start also holds an exclusive lock on a file in the data
// folder for as long as it runs, waiting for a copy there to let go before it goes on. The kernel
// drops the lock, and the bus the name, the moment a copy ends however it ends, so a crashed or
// killed copy never stands in the next start's way.
class ApplicationInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,     // this start is the running copy: it holds the name and the data folder
        forwarded, // another copy runs and was asked to come forward: this start ends
    };

    // The lock's file inside the data folder.
    static inline const QString lockFileName = QStringLiteral("instance.lock");

    ApplicationInstance(QDBusConnection bus, QString dataFolder, QObject* parent = nullptr);
    // Lets go of the data folder; the bus name goes with the connection.
    ~ApplicationInstance() override;

    // Decides, once, before anything touches the data folder. Without a session bus every start
    // is a first one and only the lock keeps them apart.
    Claim claim();

    // The well-known name of the copy that user `uid` runs over `dataFolder` (an absolute path
    // with links resolved), and the path of its object there.
    static QString busName(uint uid, const QString& dataFolder);
    static QString objectPath(const QString& busName);

signals:
    // Another start of the same user over the same data folder asked this copy to come forward.
    void activationRequested();

private:
    bool forwardTo(const QString& owner);
    void lockDataFolder();

    QDBusConnection m_bus;
    QString m_folder;
    QString m_name;
    int m_lock = -1;
};
