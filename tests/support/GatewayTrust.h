#pragma once

#include <QString>

// Trust in the fake gateway's certificate authority, for the clients a test drives. Production
// code trusts only the system's authorities and has no switch for this.

// Adds the CA in `caPath` to the default QSslConfiguration of this process, so every
// QNetworkAccessManager and QSslSocket made afterwards accepts the gateway. Safe to repeat.
bool trustCaInQt(const QString& caPath, QString* error = nullptr);

// Adds the CA to the NSS database in $HOME/.pki/nssdb, where QtWebEngine looks for trusted
// authorities; call it before the first web page of the process. Refuses to touch a HOME outside
// the test session's folder (ZT_SESSION_DIR), so a test run never changes a real user's trust.
// Safe to repeat and to run from several test processes at once.
bool trustCaInWebEngine(const QString& caPath, QString* error = nullptr);
