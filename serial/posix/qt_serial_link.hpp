// SerialLink over QSerialPort, delivering received bytes in silence-delimited chunks.
#pragma once

#include <optional>

#include "hang_up_watch.hpp"
#include "open_later.hpp"
#include "port_opener.hpp"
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
    // The port's checks on a thread of their own, then the open.
    void StartCommLater(OpenDone done) override;
    bool isOpening() const override { return checking_.running(); }
    void StopComm() override;
    bool WriteCommData(const char* data, qsizetype length) override;
    bool isOpen() const override { return port_.isOpen(); }
    LinkFacts linkFacts() const override { return facts_; }
    ChunkTimes lastChunkTimes() const override { return chunker_.lastChunkTimes(); }
    bool holdsBytes() const override { return chunker_.holdsBytes(); }

private:
    void finishOpen();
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
    BackgroundStep<OpenFinding<CheckedPort>> checking_{this};
};

} // namespace adc::serial
