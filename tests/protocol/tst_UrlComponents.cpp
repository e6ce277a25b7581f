#include "protocol/UrlComponents.h"

#include <QTest>

namespace {

// The components in order, "|" between them, "~" for an absent one.
QString shown(const UrlComponents &url)
{
    QStringList parts;
    for (const std::optional<QString> &component : {url.scheme, url.user, url.password, url.host, url.port})
        parts.append(component.value_or(QStringLiteral("~")));
    parts << url.path << url.query.value_or(QStringLiteral("~")) << url.fragment.value_or(QStringLiteral("~"));
    return parts.join(QLatin1Char('|'));
}

} // namespace

class UrlComponentsTest : public QObject {
    Q_OBJECT
private slots:
    void parsesOrRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("components"); // scheme|user|password|host|port|path|query|fragment; null: refused

        QTest::newRow("every component, kept as written") << "HTTPS://Us%65r:Pa$s@Example.COM:8443/a/B%2Fc;p?q=1&r=/x?#Frag/?"
                                                          << "HTTPS|Us%65r|Pa$s|Example.COM|8443|/a/B%2Fc;p|q=1&r=/x?|Frag/?";
        QTest::newRow("host only") << "https://api.example.com" << "https|~|~|api.example.com|~||~|~";
        QTest::newRow("scheme with plus") << "svn+ssh://h" << "svn+ssh|~|~|h|~||~|~";
        QTest::newRow("double slash path") << "https://h//" << "https|~|~|h|~|//|~|~";
        QTest::newRow("IPv6 loopback with port") << "http://[::1]:8080" << "http|~|~|[::1]|8080||~|~";
        QTest::newRow("empty query") << "https://h?" << "https|~|~|h|~|||~";
        QTest::newRow("empty fragment") << "https://h#" << "https|~|~|h|~||~|";
        QTest::newRow("question mark inside fragment") << "https://h#a?b" << "https|~|~|h|~||~|a?b";
        QTest::newRow("empty port") << "https://h:" << "https|~|~|h|||~|~";
        QTest::newRow("empty user") << "https://@h" << "https||~|h|~||~|~";
        QTest::newRow("no authority") << "mailto:a@example.com" << "mailto|~|~|~|~|a@example.com|~|~";
        QTest::newRow("scheme-relative") << "//h:1/p" << "~|~|~|h|1|/p|~|~";
        QTest::newRow("no scheme, host-like") << "localhost:8080" << "localhost|~|~|~|~|8080|~|~";
        QTest::newRow("empty") << "" << "~|~|~|~|~||~|~";
        QTest::newRow("empty host") << "https:///" << "https|~|~||~|/|~|~";
        QTest::newRow("space in host") << "https://ex ample.com" << QString();
        QTest::newRow("bad escape digits") << "https://h/%zz" << QString();
        QTest::newRow("bare percent") << "https://h/%" << QString();
        QTest::newRow("letters in port") << "https://h:80a" << QString();
        QTest::newRow("unclosed IPv6") << "http://[::1" << QString();
        QTest::newRow("text after IPv6") << "http://[::1]x" << QString();
        QTest::newRow("empty IPv6") << "http://[]" << QString();
        QTest::newRow("scheme starting with a digit") << "1http://h" << QString();
        QTest::newRow("scheme with a star") << "a*b://h" << QString();
        QTest::newRow("second hash") << "https://h#a#b" << QString();
    }

    void parsesOrRefuses()
    {
        QFETCH(QString, text);
        QFETCH(QString, components);
        const auto url = UrlComponents::parse(text);
        QCOMPARE(url.has_value(), !components.isNull());
        if (url)
            QCOMPARE(shown(*url), components);
    }
};

QTEST_GUILESS_MAIN(UrlComponentsTest)
#include "tst_UrlComponents.moc"
