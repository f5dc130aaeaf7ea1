// Two Syncthing instances that carry one folder between two profiles on this machine, as a user's
// file-sync tool would between two machines. Both run inside one network namespace of their own
// that has nothing but loopback, with every discovery, relay, NAT traversal, usage report, crash
// report and upgrade off: they find each other only at the addresses written here, and nothing
// they do can leave the machine. Their REST API is reachable only inside the namespace too, so
// every call goes through nsenter into it.

import { readFile, mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { exists, processTree, run, startProcess, waitFor, withTimeout } from './harness.mjs';

/** Fixed ports: the namespace is the pair's own, so no other program can hold them. */
const LISTEN_PORT = [22001, 22002];
const API_PORT = [8385, 8386];
export const SYNCTHING_FOLDER_ID = 'tavrin-sync';

const xmlText = (text) =>
  String(text).replace(
    /[&<>"]/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c],
  );

/** A device's id as `syncthing generate` left it in its configuration. */
async function generatedDeviceId(home) {
  const generated = await readFile(join(home, 'config.xml'), 'utf8');
  const found = /<device id="([A-Z0-9-]+)"/.exec(generated);
  if (!found) throw new Error(`syncthing generate left no device id in ${home}`);
  return found[1];
}

/**
 * The whole configuration of one side: what is not written here takes Syncthing's defaults, and
 * every default that reaches beyond the machine is turned off here.
 */
function configuration(self, other, folder, { rescanSeconds }) {
  const device = (d) => `
    <device id="${d.id}" name="${xmlText(d.name)}" compression="metadata" introducer="false">
        <address>tcp://127.0.0.1:${d.listenPort}</address>
        <paused>false</paused>
        <autoAcceptFolders>false</autoAcceptFolders>
    </device>`;
  return `<configuration version="36">
    <folder id="${SYNCTHING_FOLDER_ID}" label="vault" path="${xmlText(folder)}" type="sendreceive"
            rescanIntervalS="${rescanSeconds}" fsWatcherEnabled="true" fsWatcherDelayS="1"
            ignorePerms="false" autoNormalize="true">
        <filesystemType>basic</filesystemType>
        <device id="${self.id}" introducedBy=""></device>
        <device id="${other.id}" introducedBy=""></device>
        <minDiskFree unit="%">0</minDiskFree>
        <maxConflicts>10</maxConflicts>
        <paused>false</paused>
    </folder>${device(self)}${device(other)}
    <gui enabled="true" tls="false" debugging="false">
        <address>127.0.0.1:${self.apiPort}</address>
        <apikey>${self.apiKey}</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:${self.listenPort}</listenAddress>
        <globalAnnounceServer></globalAnnounceServer>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <stunServer></stunServer>
        <stunKeepaliveStartS>0</stunKeepaliveStartS>
        <announceLANAddresses>false</announceLANAddresses>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <startBrowser>false</startBrowser>
        <urAccepted>-1</urAccepted>
        <urSeen>3</urSeen>
        <urInitialDelayS>86400</urInitialDelayS>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <crashReportingEnabled>false</crashReportingEnabled>
        <releasesURL></releasesURL>
        <minHomeDiskFree unit="%">0</minHomeDiskFree>
        <setLowPriority>false</setLowPriority>
        <restartOnWakeup>false</restartOnWakeup>
    </options>
</configuration>
`;
}

/**
 * Starts the pair: side 0 carries `folders[0]`, side 1 `folders[1]`, both the same Syncthing
 * folder. `root` holds each side's home (keys, configuration, index). Resolves once the two are
 * connected. The result:
 *   sides               [{id, name, home, folder}]
 *   api(side, method, path)  a REST call inside the namespace; the parsed JSON answer
 *   apart() / together()     pauses / resumes each side's device on the other (a machine offline)
 *   connected()         whether the two are connected now
 *   waitConnected()
 *   idle(side)          whether the side has scanned and pulled everything it knows of
 *   processes()         the pids of the namespace's shell and of both instances
 *   stop()              both instances shut down, then the namespace's shell; idempotent
 */
export async function startSyncthingPair({ root, folders, names = ['laptop', 'desktop'] }) {
  const sides = [];
  for (const [index, folder] of folders.entries()) {
    const home = join(root, `syncthing-${index}`);
    await mkdir(home, { recursive: true });
    await mkdir(folder, { recursive: true });
    await run('syncthing', ['generate', `--home=${home}`, '--no-default-folder'], {
      env: { ...process.env, HOME: home },
      timeout: 30_000,
    });
    sides.push({
      index,
      home,
      folder,
      name: names[index],
      id: await generatedDeviceId(home),
      apiKey: `tavrin-test-${index}-${Date.now().toString(36)}`,
      apiPort: API_PORT[index],
      listenPort: LISTEN_PORT[index],
    });
  }
  for (const [index, self] of sides.entries()) {
    await writeFile(
      join(self.home, 'config.xml'),
      configuration(self, sides[1 - index], self.folder, { rescanSeconds: 5 }),
    );
    // Syncthing takes a folder only where its marker is
    if (!(await exists(join(self.folder, '.stfolder')))) {
      await mkdir(join(self.folder, '.stfolder'));
    }
  }

  const serve = (side) =>
    `HOME='${side.home}' STNOUPGRADE=1 STNORESTART=1 exec syncthing serve --home='${side.home}'` +
    ` --no-browser --no-restart --no-upgrade --logflags=3`;
  // The shell brings loopback up, refuses to go on if the namespace holds any other link, starts
  // both and waits; it and both instances share the process group the harness kills.
  const script = [
    'set -e',
    'ip link set lo up',
    `if ip -o link show | grep -v ': lo:' | grep -q .; then echo 'a link besides loopback' >&2; exit 3; fi`,
    `(${serve(sides[0])}) >'${join(sides[0].home, 'log')}' 2>&1 &`,
    `(${serve(sides[1])}) >'${join(sides[1].home, 'log')}' 2>&1 &`,
    'wait',
  ].join('\n');
  const namespace = startProcess('unshare', ['-n', '--', 'sh', '-c', script]);
  const netns = `--net=/proc/${namespace.pid}/ns/net`;

  async function api(side, method, path, timeout = 10_000) {
    const { apiKey, apiPort } = sides[side];
    const out = await run(
      'nsenter',
      [
        netns,
        '--',
        'curl',
        '--silent',
        '--show-error',
        '--fail-with-body',
        '--max-time',
        String(Math.ceil(timeout / 1000)),
        '-X',
        method,
        '-H',
        `X-API-Key: ${apiKey}`,
        `http://127.0.0.1:${apiPort}${path}`,
      ],
      { timeout: timeout + 2_000 },
    );
    const text = out.toString();
    return text ? JSON.parse(text) : null;
  }

  const logs = () =>
    Promise.all(
      sides.map(
        async (side) =>
          `--- ${side.name}\n${await readFile(join(side.home, 'log'), 'utf8').catch(() => '')}`,
      ),
    ).then((texts) => texts.join('\n'));

  let stopped = false;
  const pair = {
    sides,
    api,
    logs,
    async connected() {
      const answers = await Promise.all(
        sides.map((side, index) => api(index, 'GET', '/rest/system/connections')),
      );
      return answers.every(
        (answer, index) => answer.connections[sides[1 - index].id]?.connected === true,
      );
    },
    async waitConnected(timeout = 60_000) {
      await waitFor(() => pair.connected(), {
        timeout,
        interval: 250,
        what: 'the two Syncthing instances to connect',
      });
    },
    /** Keeps the two apart, as a machine that went offline: each pauses the other. */
    async apart() {
      for (const index of sides.keys()) {
        await api(index, 'POST', `/rest/system/pause?device=${sides[1 - index].id}`);
      }
      await waitFor(async () => !(await pair.anyConnection()), {
        timeout: 20_000,
        interval: 250,
        what: 'the two Syncthing instances to part',
      });
    },
    async together(timeout = 60_000) {
      for (const index of sides.keys()) {
        await api(index, 'POST', `/rest/system/resume?device=${sides[1 - index].id}`);
      }
      await pair.waitConnected(timeout);
    },
    async anyConnection() {
      const answers = await Promise.all(
        sides.map((side, index) => api(index, 'GET', '/rest/system/connections')),
      );
      return answers.some(
        (answer, index) => answer.connections[sides[1 - index].id]?.connected === true,
      );
    },
    /** The side has nothing left to scan or pull, and knows the other side has all it has. */
    async idle(index) {
      const status = await api(index, 'GET', `/rest/db/status?folder=${SYNCTHING_FOLDER_ID}`);
      return status.state === 'idle' && status.needTotalItems === 0;
    },
    async processes() {
      return namespace.hasEnded() ? [] : processTree(namespace.pid);
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      if (!namespace.hasEnded()) {
        // asked to shut down, each closes its index; what does not end is killed with the group
        await Promise.allSettled(
          sides.map((side, index) => api(index, 'POST', '/rest/system/shutdown', 5_000)),
        );
        await withTimeout(namespace.exited, 10_000, 'Syncthing to shut down').catch(() => {});
      }
      await namespace.stop();
    },
  };

  try {
    await waitFor(
      async () => {
        if (namespace.hasEnded()) {
          throw new Error(`the namespace's shell ended: ${namespace.output()}\n${await logs()}`);
        }
        await Promise.all(sides.map((side, index) => api(index, 'GET', '/rest/system/ping')));
        return true;
      },
      { timeout: 30_000, interval: 250, what: 'both Syncthing instances to answer' },
    );
    await pair.waitConnected();
  } catch (error) {
    const detail = await logs();
    await pair.stop();
    throw new Error(`${error.message}\n${detail}`, { cause: error });
  }
  return pair;
}
