package com.noxa.standin;

/** The stand-in host library's own calls, for pulling streams from Java. */
public final class NoxaStandin {
    static {
        System.loadLibrary("noxa");
    }

    public static final int STREAM_ENDED = 0x80000000;

    private NoxaStandin() {}

    public static native int errorGetCode();

    /** The sample callback's result: bytes written, plus STREAM_ENDED at the end; -1 for a bad handle. */
    public static native int streamRead(int handle, byte[] buffer, int length);

    public static native long streamGetLength(int handle, int mode);

    public static native boolean streamFree(int handle);

    public static native int streamCount();

    public static native int openFileCount();
}
