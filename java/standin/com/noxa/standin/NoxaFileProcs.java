package com.noxa.standin;

import java.nio.ByteBuffer;

/** File procedures of the stand-in host's user-file interface. */
public interface NoxaFileProcs {
    void close(Object user);

    long length(Object user);

    /** Fills buffer (of length bytes) from the current position; returns the bytes read. */
    int read(ByteBuffer buffer, int length, Object user);

    boolean seek(long offset, Object user);
}
