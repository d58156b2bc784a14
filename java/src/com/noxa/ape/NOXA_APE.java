package com.noxa.ape;

/**
 * Java binding of the NOXA Monkey's Audio add-on. Load the host library's own
 * binding first; this class then loads libnoxa_ape.so from java.library.path.
 */
public final class NOXA_APE {
    static {
        System.loadLibrary("noxa_ape");
    }

    private NOXA_APE() {}

    /**
     * Opens a file through the host's file layer (a String path, or a direct
     * ByteBuffer holding the file) and creates a decoding stream. offset and
     * length select part of the file (length 0: to the end); flag 0x100 asks
     * for 32-bit float samples. Returns the stream handle, or 0 with the
     * host's error code set.
     */
    public static native int NOXA_APE_StreamCreateFile(Object file, long offset, long length, int flags);

    /**
     * Creates a decoding stream over file procedures of the host's Java
     * binding; system must be 0. user is handed back to every procedure.
     */
    public static native int NOXA_APE_StreamCreateFileUser(int system, int flags, Object procs, Object user);
}
