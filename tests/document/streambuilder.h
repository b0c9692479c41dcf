#pragma once

// Binary preset streams built field by field, in the layout of any version, for the reader tests:
// the test writes the sections its version has, in order, and may stop or add bytes anywhere.

#include "document/presetstream.h"

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <memory>

class StreamBuilder
{
public:
    explicit StreamBuilder(int version, qint32 magic = kPresetStreamMagic)
        : m_version(version), m_bytes(std::make_unique<QByteArray>()),
          m_stream(std::make_unique<QDataStream>(m_bytes.get(), QIODevice::WriteOnly)), m_out(*m_stream)
    {
        m_out << magic << qint16(quint16(version));
    }
    StreamBuilder(StreamBuilder &&) = default;

    StreamBuilder &text(const QString &value)
    {
        m_out << value;
        return *this;
    }
    // 64 names, name i being `prefix` + i (empty names for an empty prefix).
    StreamBuilder &names(const QString &prefix)
    {
        for (int i = 0; i < 64; ++i)
            m_out << (prefix.isEmpty() ? QString() : prefix + QString::number(i));
        return *this;
    }
    StreamBuilder &blob(const QByteArray &bytes)
    {
        m_out << bytes;
        return *this;
    }
    StreamBuilder &count(qint32 n)
    {
        m_out << n;
        return *this;
    }
    StreamBuilder &pipeline(qint8 index, qint16 pipes)
    {
        m_out << index << pipes;
        return *this;
    }
    // A pipe entry in the layout of the stream's version; for versions before 260 the type word
    // carries the kind in its low byte and bypass and broken in bits 15 and 14.
    StreamBuilder &pipe(const pipe_t &record)
    {
        const auto word32 = [&](int at) {
            return qint32(quint32(record.bytes[at]) | quint32(record.bytes[at + 1]) << 8 |
                          quint32(record.bytes[at + 2]) << 16 | quint32(record.bytes[at + 3]) << 24);
        };
        if (m_version >= 260) {
            m_out << qint8(record.bytes[10]) << word32(0) << word32(4)
                  << qint16(quint16(record.bytes[8] | record.bytes[9] << 8));
        } else {
            const quint16 typeWord = quint16((record.bytes[10] & 0x3F) | (record.bytes[10] & 0xC0) << 8);
            m_out << qint16(typeWord) << word32(0) << word32(4);
        }
        return *this;
    }
    StreamBuilder &mapping(quint8 number, quint8 key, const mapping_t &record)
    {
        quint64 word = 0;
        for (int i = 7; i >= 0; --i)
            word = word << 8 | record.bytes[i];
        m_out << number << key << qint64(word);
        return *this;
    }
    StreamBuilder &raw(const QByteArray &bytes)
    {
        m_out.writeRawData(bytes.constData(), bytes.size());
        return *this;
    }

    QByteArray bytes() const { return *m_bytes; }

private:
    int m_version;
    std::unique_ptr<QByteArray> m_bytes;
    std::unique_ptr<QDataStream> m_stream;
    QDataStream &m_out;
};
