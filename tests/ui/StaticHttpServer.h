// Test support: an HTTP/1.1 server on loopback, on the test's own thread, that answers GET and
// HEAD from a map of paths to bodies (404 for the rest), one request per connection.
#pragma once

#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

// Serves only what Put stored in m_files, and only for the exact request path, so "/update/x" and
// "update/x" are different keys; any other path gets a 404 with a short body.
class StaticHttpServer : public QObject {
public:
    StaticHttpServer() {
        // Port 0 lets the system choose a free port; Url reads the chosen one back through
        // serverPort, so each server gets its own address.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is the context of its slot, so the slot goes with the socket when
                // deleteLater removes it after the peer disconnects.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    void Put(const QString& path, const QByteArray& body) { m_files[path] = body; }

private:
    void Answer(QTcpSocket* socket) {
        // Bytes gather per socket in m_pending until the blank line that ends the header arrives,
        // so a request split over several reads is answered once, whole; a request body is never
        // read.
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        // The request line splits on spaces into method, path and version; value() gives an empty
        // array for a missing word, so a short line finds no file and is answered with 404.
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        const bool head = words.value(0) == "HEAD";
        const auto file = m_files.constFind(QString::fromLatin1(words.value(1)));
        const QByteArray body = file == m_files.constEnd() ? QByteArray("not here") : *file;
        // HEAD gets the same status and Content-Length as GET would, but no body.
        socket->write((file == m_files.constEnd() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                      QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + (head ? QByteArray() : body));
        // Each connection carries one request; Connection: close tells the client to open a new
        // one for the next.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QString, QByteArray> m_files;
    QMap<QTcpSocket*, QByteArray> m_pending;
};
