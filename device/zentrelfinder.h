#pragma once

// Hub discovery: ZentrelFinder walks the ports of one port layer, probes each with a HubCom
// Handshake, identifies every port that answers (firmware version, model, serial number, device
// name, mode) and keeps the list of found hubs, telling its listener which hubs came and went
// since the previous scan. The device-selection dialog, the main window and the firmware flasher
// run it.
//
// A probe talks to the port itself: a short-lived HubCom::Endpoint writes through an
// OutTransport and the replies are read with ICommAPI::read, so no reader thread takes part and
// no port the mirror holds should be probed (the window passes the connected hub's ports as the
// ones to skip). A port that answers nothing in time is left out of this scan and stays open;
// the next scan tries it again. Nothing is reported to the user from here.
//
// Hub answers are outside input: an identifying answer counts only when it is the answer to the
// request sent (its id, and the key asked for), and names and serial texts are taken from byte
// counts that fit.
//
// GUI thread only; every scan is synchronous (a silent port costs a short pause and one read, a
// hub that answers at most eight waits of deviceTimeouts().probeReplyMs).

#include "device/commportref.h"
#include "device/hubcomendpoint.h"
#include "device/icommapi.h"
#include "pipecore/hubserialnumber.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <vector>

class ZentrelFinder : public ICommAPI::IListener
{
public:
    // One found hub; copied by value (a registered meta-type).
    struct Zentrel
    {
        QString description;         // name, version and serial text: the record's identity
        QString name;                // the hub's name as identify read it ("Zentrel" when it has none)
        HubSerialNumber serialNumber; // parsed from data item 2
        CommPortRef inputPort;       // the port on which the hub answers
        CommPortRef outputPort;      // the port requests go to (the same port on a serial link)
        uint32_t hardwareVersion = 0; // device value key 0
        uint32_t firmwareVersion = 0; // key 1: major bits 16-23, minor bits 0-7, patch bits 8-15
        uint32_t model = 0;           // key 3: 1, or 2 the Mini
        uint32_t mode = 0;            // key 13: 1 bootloader, 2 regular firmware
    };

    // Told after every scan which hubs it added to the list and which it removed.
    class IListener
    {
    public:
        virtual ~IListener() = default;
        virtual void hubsChanged(const std::vector<Zentrel> &added, const std::vector<Zentrel> &removed) = 0;
    };

    // Takes the layer's listener slot for its lifetime and gives it back to the listener it
    // replaced when destroyed. The layer is not owned.
    explicit ZentrelFinder(ICommAPI *api);
    ~ZentrelFinder() override;
    ZentrelFinder(const ZentrelFinder &) = delete;
    ZentrelFinder &operator=(const ZentrelFinder &) = delete;

    // Not owned; null (the start) for none.
    void setListener(IListener *listener) { m_listener = listener; }

    // Refreshes the layer's ports first when asked, probes every port except skip1 and skip2
    // (either may be null), merges what answered into the list and tells the listener, also
    // when nothing changed.
    void findHubs(bool refresh, const CommPortRef *skip1 = nullptr, const CommPortRef *skip2 = nullptr);
    std::vector<Zentrel> hubs() const { return m_hubs; }
    // The first listed hub with this serial number (the texts are not compared).
    bool findBySerial(const HubSerialNumber &serialNumber, Zentrel &out) const;

    // ICommAPI::IListener: a port change waits for the next scan.
    void portsChanged(const std::vector<CommPortRef> &, const std::vector<CommPortRef> &) override {}

    // ---- Probe helpers, on a port and an endpoint that writes to it -----------------------------

    // Reads the port until the endpoint accepts the answer to requestId or timeoutMs pass; false
    // at once for id 0, false when the port fails. Between reads it sleeps on the port (woken by
    // arriving bytes), never spinning.
    static bool waitForReply(const CommPortRef &port, HubCom::Endpoint &endpoint, uint8_t requestId, int timeoutMs);
    // GetValue with the key; the answered value when the hub answered that key in time.
    static bool readValue(uint16_t key, const CommPortRef &port, HubCom::Endpoint &endpoint, uint32_t &value);
    // "<name> v<major>.<minor>.<patch> <serial text>", the serial number parsed into
    // serialNumber and the name into *name (may be null); "" when the hub does not tell its
    // version, model and serial number. A hub without a name (or with one of more than 32 bytes)
    // is "Zentrel", a Mini "Zentrel Mini".
    static QString identify(const CommPortRef &port, HubCom::Endpoint &endpoint, HubSerialNumber &serialNumber,
                            QString *name = nullptr);

private:
    // Probes one open port; false when it is no hub this scan can list.
    bool probe(const CommPortRef &port, Zentrel &found);
    void merge(const std::vector<Zentrel> &found);

    ICommAPI *m_api;
    ICommAPI::IListener *m_previousListener;
    IListener *m_listener = nullptr;
    std::vector<Zentrel> m_hubs; // in the order in which they were first found
};

Q_DECLARE_METATYPE(ZentrelFinder::Zentrel)
