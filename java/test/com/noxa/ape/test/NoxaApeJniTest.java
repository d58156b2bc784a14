package com.noxa.ape.test;

import com.noxa.ape.NOXA_APE;
import com.noxa.standin.NoxaFileProcs;
import com.noxa.standin.NoxaStandin;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * Calls both native methods of the binding from a real JVM and plays the
 * streams through the stand-in host. Arguments: candidate sample files, the
 * first that exists is used. Exit 0 on success, 1 on a failure, 77 when no
 * sample file is present.
 */
public final class NoxaApeJniTest {
    private static int failures = 0;

    private static void check(boolean ok, String what) {
        if (ok) {
            System.out.println("ok   " + what);
        } else {
            failures++;
            System.out.println("FAIL " + what);
        }
    }

    private static byte[] pull(int handle) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        for (;;) {
            int result = NoxaStandin.streamRead(handle, buffer, buffer.length);
            if (result == -1) break;
            out.write(buffer, 0, result & ~NoxaStandin.STREAM_ENDED);
            if ((result & NoxaStandin.STREAM_ENDED) != 0) break;
        }
        return out.toByteArray();
    }

    /** Serves a byte array through the procedures, recording what happened. */
    private static final class ArrayProcs implements NoxaFileProcs {
        final byte[] bytes;
        final Object expectedUser;
        int position = 0;
        int calls = 0;
        boolean closed = false;
        boolean wrongUser = false;

        ArrayProcs(byte[] bytes, Object expectedUser) {
            this.bytes = bytes;
            this.expectedUser = expectedUser;
        }

        private void note(Object user) {
            calls++;
            if (user != expectedUser) wrongUser = true;
        }

        @Override public void close(Object user) {
            note(user);
            closed = true;
        }

        @Override public long length(Object user) {
            note(user);
            return bytes.length;
        }

        @Override public int read(ByteBuffer buffer, int length, Object user) {
            note(user);
            int n = Math.min(length, bytes.length - position);
            buffer.put(bytes, position, n);
            position += n;
            return n;
        }

        @Override public boolean seek(long offset, Object user) {
            note(user);
            if (offset < 0 || offset > bytes.length) return false;
            position = (int) offset;
            return true;
        }
    }

    public static void main(String[] args) throws IOException {
        Path sample = null;
        for (String candidate : args) {
            Path path = Paths.get(candidate);
            if (Files.isRegularFile(path)) {
                sample = path;
                break;
            }
        }
        if (sample == null) {
            System.out.println("no sample file: skipped");
            System.exit(77);
        }
        System.out.println("sample " + sample);
        NoxaStandin.streamCount();  // the host's binding comes first
        byte[] bytes = Files.readAllBytes(sample);

        int byName = NOXA_APE.NOXA_APE_StreamCreateFile(sample.toString(), 0, 0, 0);
        check(byName != 0, "create by file name: handle " + byName);
        long length = NoxaStandin.streamGetLength(byName, 0);
        byte[] pcm = pull(byName);
        check(pcm.length > 0 && pcm.length == length, "by name: " + pcm.length + " bytes, length " + length);
        check(NoxaStandin.streamFree(byName), "free the stream");

        ByteBuffer direct = ByteBuffer.allocateDirect(bytes.length);
        direct.put(bytes);
        int byMemory = NOXA_APE.NOXA_APE_StreamCreateFile(direct, 0, 0, 0);
        check(byMemory != 0, "create from a direct buffer");
        check(Arrays.equals(pull(byMemory), pcm), "direct buffer: same PCM");
        NoxaStandin.streamFree(byMemory);

        int asFloat = NOXA_APE.NOXA_APE_StreamCreateFile(sample.toString(), 0, 0, 0x100);
        check(NoxaStandin.streamGetLength(asFloat, 0) == 2 * length, "float: twice the 16-bit length");
        NoxaStandin.streamFree(asFloat);

        Object user = new Object();
        ArrayProcs procs = new ArrayProcs(bytes, user);
        int byProcs = NOXA_APE.NOXA_APE_StreamCreateFileUser(0, 0, procs, user);
        check(byProcs != 0, "create from user procedures");
        check(Arrays.equals(pull(byProcs), pcm), "user procedures: same PCM");
        check(!procs.closed, "file stays open while the stream lives");
        NoxaStandin.streamFree(byProcs);
        check(procs.closed && !procs.wrongUser, "freeing the stream closes the file; user object handed back");

        ArrayProcs refusedSystem = new ArrayProcs(bytes, user);
        check(NOXA_APE.NOXA_APE_StreamCreateFileUser(1, 0, refusedSystem, user) == 0
                && NoxaStandin.errorGetCode() == 20 && refusedSystem.calls == 0,
            "system 1: error 20, procedures untouched");

        ArrayProcs notApe = new ArrayProcs("RIFF\0\0\0\0WAVEfmt ".getBytes("US-ASCII"), user);
        check(NOXA_APE.NOXA_APE_StreamCreateFileUser(0, 0, notApe, user) == 0
                && NoxaStandin.errorGetCode() == 41 && notApe.closed,
            "not this format: error 41, file closed again");
        check(NOXA_APE.NOXA_APE_StreamCreateFile("/nonexistent/x.ape", 0, 0, 0) == 0
                && NoxaStandin.errorGetCode() == 2,
            "missing file: the host's error");

        check(NoxaStandin.streamCount() == 0 && NoxaStandin.openFileCount() == 0, "nothing left open");
        System.out.println(failures == 0 ? "all passed" : failures + " failed");
        System.exit(failures == 0 ? 0 : 1);
    }
}
