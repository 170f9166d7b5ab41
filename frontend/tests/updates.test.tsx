import { screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  GetCurrentVersion: vi.fn(),
  GetLatestVersionAbove: vi.fn(),
  InstallVersion: vi.fn(),
  on: vi.fn(() => () => undefined),
}));
vi.mock('../src/api', () => api);

import { CheckForUpdatesPage, versionText } from '../src/pages/CheckForUpdatesPage';
import { renderAt } from './render';

const show = () => renderAt('/checkforupdates', <CheckForUpdatesPage />);

describe('CheckForUpdatesPage tells the version running', () => {
  it.each([
    ['v3.3.0', '3.3.0'],
    ['v3.4.0-beta.1', '3.4.0-beta.1'],
    ['3.3.0', '3.3.0'],
    ['vNext', 'vNext'],
  ])('version %j reads %j', (version, text) => expect(versionText(version)).toBe(text));

  it('while it checks and beside the version offered', async () => {
    api.GetCurrentVersion.mockResolvedValue('v3.3.0');
    let answer: (value: string) => void = () => undefined;
    api.GetLatestVersionAbove.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    show();
    await screen.findByText('Checking for updates');
    expect(screen.getByText('You are running 3.3.0.')).toBeTruthy();
    answer('v3.4.0');
    await screen.findByText('Version v3.4.0 is now available. Would you like to install it?');
    expect(screen.getByText('You are running 3.3.0.')).toBeTruthy();
  });

  it('says in plain words that the service could not be reached, with the reason folded away for support', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    api.GetCurrentVersion.mockResolvedValue('v3.3.0');
    api.GetLatestVersionAbove.mockRejectedValue('Status Code 503: GET request failed');
    show();
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText('Update check failed')).toBeTruthy();
    expect(within(alert).getByText('Could not reach the update service. You are running 3.3.0.')).toBeTruthy();
    // The technical reason is not part of the notice: it sits in a closed section of its own.
    expect(alert.textContent).not.toContain('503');
    const details = screen.getByText('Status Code 503: GET request failed').closest('details') as HTMLDetailsElement;
    expect(details.open).toBe(false);
    expect(within(details).getByText('Details for support')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Try again/ })).toBeTruthy();
  });

  it('does not claim a version it could not read, and shows no empty details', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    api.GetCurrentVersion.mockRejectedValue(new Error('no shell'));
    show();
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText('Could not tell which version of Quorvel is running.')).toBeTruthy();
    expect(screen.queryByText(/You are running/)).toBeNull();
    expect(api.GetLatestVersionAbove).not.toHaveBeenCalled();
    expect(screen.getByText('no shell')).toBeTruthy();

    api.GetCurrentVersion.mockResolvedValue('v3.3.0');
    api.GetLatestVersionAbove.mockRejectedValue(42);
    screen.getByRole('button', { name: /Try again/ }).click();
    await waitFor(() => expect(screen.getByText('Could not reach the update service. You are running 3.3.0.')).toBeTruthy());
    expect(document.querySelector('details')).toBeNull();
  });
});
