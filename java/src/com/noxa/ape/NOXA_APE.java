package com.noxa.ape;

/**
 * Java binding of the NOXA Monkey's Audio add-on. Load the host library's own
 * binding first; this class then loads libnoxa_ape.so from java.library.path.
 *
 * <p><b>Errors.</b> A call that fails returns 0 and leaves the reason in the
 * host's error code, read through the host binding's error query on the same
 * thread right after the call. The codes are the host's: 0 no error (set by
 * every creation that succeeds); 20 a user-file system other than 0; 41 the
 * file is refused (not Monkey's Audio, not starting with its magic, for
 * example behind an ID3v2 tag, damaged beyond opening, a buffered push file,
 * or more than 3 bytes per sample without float output); 43 the add-on is
 * unusable (the host is not of version 2.4); and whatever the host's file
 * layer or stream registration reports for its own failures. Later, through
 * the host's stream calls: 37 a length or position mode other than bytes, 7 a
 * position at or past the end or a seek the decoder cannot make.
 *
 * <p><b>Ownership.</b> A created stream is the host's: free it with the host
 * binding's stream-free call, which releases the decoder and closes the file
 * the stream reads. A refused call leaves nothing open and nothing allocated.
 * The file (or buffer) stays in use while the stream lives.
 *
 * <p><b>Threads.</b> Both methods may be called from several threads at once;
 * each call creates its own stream, and different streams may decode on
 * different threads at the same time. The host's calls for one stream must
 * not overlap.
 *
 * <p><b>Stream format.</b> Flag 0x100 asks for 32-bit float samples. Without
 * it the host receives 16-bit samples; 8-bit files come as 8-bit and 24-bit
 * files as their upper 16 bits; files of 4 bytes per sample need float.
 */
public final class NOXA_APE {
    static {
        System.loadLibrary("noxa_ape");
    }

    private NOXA_APE() {}

    /**
     * Opens a file through the host's file layer and creates a decoding
     * stream over it. Failures return 0 with nothing left open: 43 (nothing
     * is opened), the host's error when it cannot open the file, 41 (the
     * file opened for the call is closed again), or the host's error when it
     * refuses the stream (the file is closed again).
     *
     * @param file a String path, or a direct ByteBuffer holding the file,
     *     which must stay valid and unchanged until the stream is freed
     * @param offset where the file starts inside the path's file or the buffer
     * @param length bytes of the file from offset on; 0: to the end
     * @param flags stream flags; 0x100 asks for 32-bit float samples
     * @return the stream handle, owned by the host until freed through it;
     *     0 on failure
     */
    public static native int NOXA_APE_StreamCreateFile(Object file, long offset, long length, int flags);

    /**
     * Creates a decoding stream over file procedures of the host's Java
     * binding. Failures return 0 and hold nothing: 43 (no procedure is
     * called), the binding's error when it cannot wrap the objects, 20 for a
     * system other than 0 (no procedure is called), the host's error when it
     * cannot open the file, 41 (the file is closed again, which calls the
     * close procedure), or the host's error when it refuses the stream
     * (closed again as well).
     *
     * @param system the host's user-file system; only 0 is accepted
     * @param flags stream flags; 0x100 asks for 32-bit float samples
     * @param procs the file procedures object of the host's Java binding;
     *     kept reachable by the stream until it is freed
     * @param user handed back to every procedure; kept reachable likewise
     * @return the stream handle, owned by the host until freed through it
     *     (freeing it calls the close procedure); 0 on failure
     */
    public static native int NOXA_APE_StreamCreateFileUser(int system, int flags, Object procs, Object user);
}
