#pragma once
// IScanListener: the four reports the scan thread gives whoever shows its progress.
// Called on the scan thread; an implementation hands them on to its own thread without
// blocking (for example with queued invocations).
class IScanListener {
public:
    virtual ~IScanListener() = default;
    virtual void OnScanRange(int low, int high) = 0;  // progress range low..high
    virtual void OnScanChannel(int channel) = 0;      // channel being tried
    virtual void OnScanRecords(int recordsNow) = 0;   // combined list size after a frequency
    virtual void OnScanFinished(int recordsNow) = 0;  // the thread is done
};
