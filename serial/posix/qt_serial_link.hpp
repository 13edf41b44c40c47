// SerialLink over QSerialPort, delivering received bytes in silence-delimited chunks.
#pragma once

#include "hang_up_watch.hpp"
#include "read_chunker.hpp"
#include "serial_link.hpp"
#include <QSerialPort>

namespace adc::serial {

class QtSerialLink : public SerialLink {
    Q_OBJECT
public:
    static constexpr int kReadIntervalMs = ReadChunker::kSilenceMs;
    static constexpr qsizetype kMaxChunk = ReadChunker::kMaxChunk;

    explicit QtSerialLink(QObject* parent = nullptr);
    ~QtSerialLink() override;

    void StartComm() override;
    void StopComm() override;
    bool WriteCommData(const char* data, qsizetype length) override;
    bool isOpen() const override { return port_.isOpen(); }
    LinkFacts linkFacts() const override { return facts_; }
    ChunkTimes lastChunkTimes() const override { return chunker_.lastChunkTimes(); }
    bool holdsBytes() const override { return chunker_.holdsBytes(); }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onHungUp();
    void loseDevice();
    void closePort();

    QSerialPort port_;
    HangUpWatch hangUp_;
    ReadChunker chunker_;
    LinkFacts facts_;
    bool closing_ = false;
};

} // namespace adc::serial
